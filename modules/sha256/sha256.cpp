// SHA-224 and SHA-256 (FIPS 180-4): the initial hash values, the choice of
// block step at load (see the header) and the routines, on the SHA message
// code of modules/common/sha_stream.hpp.
#include "sha256.hpp"

#include "cpu_features.hpp"
#include "sha256_block_steps.hpp"
#include "sha_stream.hpp"

namespace {

// FIPS 180-4 section 5.3.3: the first 32 bits of the fractional parts of
// the square roots of the first eight primes.
const std::uint32_t sha256_initial_hash[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// FIPS 180-4 section 5.3.2: the second 32 bits of the fractional parts of
// the square roots of the ninth through sixteenth primes.
const std::uint32_t sha224_initial_hash[8] = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};

}  // namespace

sha256_blocks_fn sha256_block_step =
    hashrun_cpu::preferred_step(sha256_block_steps, hashrun_cpu::cpu(), sha256_blocks_portable);

namespace {

using sha256_stream = sha_stream<SHA256Context, sha256_block_step>;

}  // namespace

std::int32_t SHA224Reset(SHA224Context* context) {
  return sha256_stream::reset(context, sha224_initial_hash);
}
std::int32_t SHA224Input(SHA224Context* context, const std::uint8_t* message_array, std::uint32_t length) {
  return sha256_stream::input(context, message_array, length);
}
std::int32_t SHA224Result(SHA224Context* context, std::uint8_t Message_Digest[28]) {
  return sha256_stream::result(context, Message_Digest, 7);
}

std::int32_t SHA256Reset(SHA256Context* context) {
  return sha256_stream::reset(context, sha256_initial_hash);
}
std::int32_t SHA256Input(SHA256Context* context, const std::uint8_t* message_array, std::uint32_t length) {
  return sha256_stream::input(context, message_array, length);
}
std::int32_t SHA256Result(SHA256Context* context, std::uint8_t Message_Digest[32]) {
  return sha256_stream::result(context, Message_Digest, 8);
}
