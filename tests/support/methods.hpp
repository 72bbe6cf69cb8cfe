// Every digest method hashrun may ship, with its independent peers: the
// coreutils tool that prints the same digest, and the OpenSSL name of the
// same algorithm. Tests that run over every method take their rows from
// here and skip, with a message, the methods whose module this build lacks,
// so that a method is covered as soon as its module is built.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace test_support {

struct method_row {
  const char* method;        // the command-line word, e.g. "md5"
  const char* peer_tool;     // prints "<hex>  <file>", e.g. "md5sum"
  const char* openssl_name;  // EVP digest name, e.g. "MD5"
};

const std::vector<method_row>& all_methods();

// Whether the build made the method's module (in the shipped module folder).
bool module_built(const method_row& row);

inline std::ostream& operator<<(std::ostream& out, const method_row& row) {
  return out << row.method;
}

}  // namespace test_support
