// The reference of a method that OpenSSL also has: its one-shot EVP digest
// named by HASHRUN_FUZZ_DIGEST. For an extendable-output function (SHAKE128,
// SHAKE256) that is the output length OpenSSL 3 gives by default, 16 and 32
// bytes, the length `openssl dgst` prints.
#include "reference.hpp"

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace {

EVP_MD* md;

}  // namespace

namespace fuzz_reference {

const char* const name = "OpenSSL";

const char* start() {
  static_assert(max_digest_bytes <= EVP_MAX_MD_SIZE);
  md = EVP_MD_fetch(nullptr, HASHRUN_FUZZ_DIGEST, nullptr);
  if (md == nullptr) {
    // MD4 and Whirlpool are in OpenSSL 3's legacy provider. A provider
    // loaded by name keeps the default one from loading by itself, so both
    // are named.
    if (OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
        OSSL_PROVIDER_load(nullptr, "default") != nullptr)
      md = EVP_MD_fetch(nullptr, HASHRUN_FUZZ_DIGEST, nullptr);
  }
  return md == nullptr ? "OpenSSL lacks " HASHRUN_FUZZ_DIGEST : nullptr;
}

std::size_t digest(const std::uint8_t* message, std::size_t size, unsigned char* out) {
  unsigned int n = 0;
  if (EVP_Digest(message, size, out, &n, md, nullptr) == 0 || n > max_digest_bytes) return 0;
  return n;
}

}  // namespace fuzz_reference
