// The reference of XXH3-64 and XXH3-128, which OpenSSL lacks: libxxhash's
// one-shot functions, in the canonical order xxhsum prints (most significant
// byte first). HASHRUN_FUZZ_REFERENCE_LIBXXHASH names the method.
#include "reference.hpp"

#include <xxhash.h>

#include <cstring>

namespace {

bool wide;  // XXH3-128 rather than XXH3-64

}  // namespace

namespace fuzz_reference {

const char* const name = "libxxhash";

const char* start() {
  wide = std::strcmp(HASHRUN_FUZZ_REFERENCE_LIBXXHASH, "xxh128") == 0;
  if (!wide && std::strcmp(HASHRUN_FUZZ_REFERENCE_LIBXXHASH, "xxh3") != 0)
    return "libxxhash has no method " HASHRUN_FUZZ_REFERENCE_LIBXXHASH;
  return nullptr;
}

std::size_t digest(const std::uint8_t* message, std::size_t size, unsigned char* out) {
  if (wide) {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits(message, size));
    std::memcpy(out, canonical.digest, sizeof canonical.digest);
    return sizeof canonical.digest;
  }
  XXH64_canonical_t canonical;
  XXH64_canonicalFromHash(&canonical, XXH3_64bits(message, size));
  std::memcpy(out, canonical.digest, sizeof canonical.digest);
  return sizeof canonical.digest;
}

}  // namespace fuzz_reference
