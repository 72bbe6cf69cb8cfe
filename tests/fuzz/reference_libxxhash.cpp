// The reference of XXH3-64, XXH3-128, XXH64 and XXH32, which OpenSSL lacks:
// libxxhash's one-shot functions with seed 0, in the canonical order xxhsum
// prints (most significant byte first). HASHRUN_FUZZ_REFERENCE_LIBXXHASH
// names the method.
#include "reference.hpp"

#include <xxhash.h>

#include <cstring>

namespace {

enum class variant { xxh3, xxh128, xxh64, xxh32 };
// Set by start() and read by digest(), so start() has to succeed before the first digest is taken.
variant method;

}  // namespace

namespace fuzz_reference {

const char* const name = "libxxhash";

// Looks the configured name up in the table. The failure text is joined from adjacent literals, so
// the macro must expand to a string literal.
const char* start() {
  const struct {
    const char* name;
    variant v;
  } known[] = {{"xxh3", variant::xxh3},
               {"xxh128", variant::xxh128},
               {"xxh64", variant::xxh64},
               {"xxh32", variant::xxh32}};
  for (const auto& k : known) {
    if (std::strcmp(HASHRUN_FUZZ_REFERENCE_LIBXXHASH, k.name) == 0) {
      method = k.v;
      return nullptr;
    }
  }
  return "libxxhash has no method " HASHRUN_FUZZ_REFERENCE_LIBXXHASH;
}

// Writes 16, 8 or 4 bytes depending on the method, all within max_digest_bytes.
std::size_t digest(const std::uint8_t* message, std::size_t size, unsigned char* out) {
  switch (method) {
    case variant::xxh128: {
      XXH128_canonical_t canonical;
      XXH128_canonicalFromHash(&canonical, XXH3_128bits(message, size));
      std::memcpy(out, canonical.digest, sizeof canonical.digest);
      return sizeof canonical.digest;
    }
    case variant::xxh3:
    case variant::xxh64: {
      XXH64_canonical_t canonical;
      // Both methods yield a 64-bit value and share one canonical form; the XXH3 call without a
      // seed argument is the seed 0 variant.
      XXH64_canonicalFromHash(&canonical, method == variant::xxh3 ? XXH3_64bits(message, size)
                                                                  : XXH64(message, size, 0));
      std::memcpy(out, canonical.digest, sizeof canonical.digest);
      return sizeof canonical.digest;
    }
    case variant::xxh32: {
      XXH32_canonical_t canonical;
      // The canonical form fixes the byte order on any host: 0x01020304 becomes 01 02 03 04.
      XXH32_canonicalFromHash(&canonical, XXH32(message, size, 0));
      std::memcpy(out, canonical.digest, sizeof canonical.digest);
      return sizeof canonical.digest;
    }
  }
  // Zero is the failure value that the caller checks for.
  return 0;
}

}  // namespace fuzz_reference
