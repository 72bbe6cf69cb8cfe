#include "methods.hpp"

#include "module.hpp"
#include "program.hpp"

#include <sys/stat.h>

namespace test_support {

const std::vector<method_row>& all_methods() {
  static const std::vector<method_row> rows = {
      {"md5", "md5sum", "MD5"},          {"sha1", "sha1sum", "SHA1"},
      {"sha224", "sha224sum", "SHA224"}, {"sha256", "sha256sum", "SHA256"},
      {"sha384", "sha384sum", "SHA384"}, {"sha512", "sha512sum", "SHA512"},
      // b2sum's default is BLAKE2b with a 64-byte digest (RFC 7693).
      {"blake2b", "b2sum", "BLAKE2B-512"},
  };
  return rows;
}

bool module_built(const method_row& row) {
  struct stat st;
  const std::string path = shipped_module_dir() + "/" + module_file(row.method);
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace test_support
