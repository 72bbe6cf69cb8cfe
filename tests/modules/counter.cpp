// A test module whose digest is FNV-1a's (fnv1a.h) and which counts the
// messages it digests: for each message of at least one byte, a line "R"
// is appended to the file HASHRUN_TEST_COUNT_LOG names, whichever process
// digests it. It shows which files a caller reads.
#include "fnv1a.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
std::uint64_t hash = FNV1A_OFFSET_BASIS;
std::uint64_t length = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTINIT(void) {
  hash = FNV1A_OFFSET_BASIS;
  length = 0;
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTUPDATE(
    const unsigned char* bytes, std::uint32_t count) {
  hash = fnv1a_update(hash, bytes, count);
  length += count;
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTRESULT(char* text) {
  unsigned char digest[8];
  fnv1a_bytes(hash, digest);
  for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
  const char* log = std::getenv("HASHRUN_TEST_COUNT_LOG");
  if (length > 0 && log != nullptr) {
    if (std::FILE* f = std::fopen(log, "a")) {
      std::fputs("R\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
