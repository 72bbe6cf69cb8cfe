// Every digest method hashrun may ship, as modules/methods.json lists it,
// with the independent tools that print the same digest. Tests that run over
// every method take their rows from here, so that a method is covered as soon
// as its module is built and its row is in the table; a row whose module the
// build lacks fails method_table_test.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace test_support {

struct peer_tool {
  std::string label;                 // e.g. "openssl dgst -md5"
  std::vector<std::string> command;  // the argv before the file name
  std::string package;               // the Debian package with the command
};

// One row of the table. An empty string stands for a null field.
struct method_row {
  std::string method;                      // the command-line word, e.g. "md5"
  std::string module;                      // its module file, e.g. "XMD5.DLL"
  std::size_t digest_bytes;                // N of the 2N-digit text
  std::vector<peer_tool> peers;
  std::string coreutils;                   // prints "<hex>  <file>", checks with -c
  std::string openssl_evp;                 // EVP digest name, e.g. "MD5"
  std::vector<std::string> known_answers;  // files under tests/vectors
  std::string monte;                       // a CAVP Monte Carlo file under tests/vectors
  std::string monte_chain;                 // how its messages chain: "sha2" unless told
  std::string tags;                        // its BSD tag, then its other tags, after commas
};

// The rows, generated from modules/methods.json when the build is configured.
const std::vector<method_row>& all_methods();

// Whether the build made the method's module (in the shipped module folder).
bool module_built(const std::string& method);
inline bool module_built(const method_row& row) { return module_built(row.method); }

// The first of the row's peers that is on PATH, or null.
const peer_tool* installed_peer(const method_row& row);

// The digest in a peer's output, in lower case: the first run of exactly
// 2 * digest_bytes hexadecimal digits that no other hexadecimal digit
// borders; empty when there is none.
std::string peer_digest(const std::string& output, std::size_t digest_bytes);

// Runs `peer` on `file`; its digest, or empty when it failed or printed none.
std::string run_peer(const peer_tool& peer, const std::string& file, std::size_t digest_bytes);

// `text` as a GoogleTest case name: every character but letters and digits
// becomes '_' ("sha3-256" gives "sha3_256").
inline std::string test_case_name(std::string text) {
  for (auto& c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) c = '_';
  return text;
}

inline std::ostream& operator<<(std::ostream& out, const method_row& row) {
  return out << row.method;
}

}  // namespace test_support
