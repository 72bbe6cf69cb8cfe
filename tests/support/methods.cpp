/*
 * Matches rows of the method table to what this machine has, and gets reference digests from other
 * tools. A caller picks a tool with installed_peer and hands it to run_peer, which runs it on a
 * file and lets peer_digest cut the digest out of the output. Nothing is cached, so module_built
 * and installed_peer look at the file system again on each call.
 */
#include "methods.hpp"

#include "module.hpp"
#include "program.hpp"

#include <cctype>
#include <sys/stat.h>

namespace test_support {

bool module_built(const std::string& method) {
  struct stat st;
  const std::string path = shipped_module_dir() + "/" + module_file(method);
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const peer_tool* installed_peer(const method_row& row) {
  for (const auto& peer : row.peers)
    if (on_path(peer.command.front())) return &peer;
  return nullptr;
}

std::string peer_digest(const std::string& output, std::size_t digest_bytes) {
  const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  while (i < output.size()) {
    if (!is_hex(output[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < output.size() && is_hex(output[end])) ++end;
    // A run is taken or skipped whole, so part of a longer digest never matches. With 16 bytes,
    // the lone "D" of "MD5" (length 1) and a 40-digit run are passed over, and a 32-digit run is
    // returned.
    if (end - i == 2 * digest_bytes) {
      std::string digest = output.substr(i, end - i);
      for (auto& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return digest;
    }
    i = end;
  }
  return {};
}

std::string run_peer(const peer_tool& peer, const std::string& file, std::size_t digest_bytes) {
  std::vector<std::string> argv = peer.command;
  argv.push_back(file);
  const run_result r = run_program(argv);
  return r.status == 0 ? peer_digest(r.out, digest_bytes) : std::string();
}

}  // namespace test_support
