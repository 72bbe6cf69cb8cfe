// SHA-384 and SHA-512 (FIPS 180-4): the initial hash values, the choice of
// block step at load (see the header) and the routines, on the SHA message
// code of modules/common/sha_stream.hpp.
#include "sha512.hpp"

#include "cpu_features.hpp"
#include "sha512_block_steps.hpp"
#include "sha_stream.hpp"

namespace {

// FIPS 180-4 section 5.3.5: the first 64 bits of the fractional parts of
// the square roots of the first eight primes.
const std::uint64_t sha512_initial_hash[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// FIPS 180-4 section 5.3.4: the first 64 bits of the fractional parts of
// the square roots of the ninth through sixteenth primes.
const std::uint64_t sha384_initial_hash[8] = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4,
};

}  // namespace

sha512_blocks_fn sha512_block_step =
    hashrun_cpu::preferred_step(sha512_block_steps, hashrun_cpu::cpu(), sha512_blocks_portable);

namespace {

using sha512_stream = sha_stream<SHA512Context, sha512_block_step>;

}  // namespace

std::int32_t SHA384Reset(SHA384Context* context) {
  return sha512_stream::reset(context, sha384_initial_hash);
}
std::int32_t SHA384Input(SHA384Context* context, const std::uint8_t* message_array, std::uint32_t length) {
  return sha512_stream::input(context, message_array, length);
}
std::int32_t SHA384Result(SHA384Context* context, std::uint8_t Message_Digest[48]) {
  return sha512_stream::result(context, Message_Digest, 6);
}

std::int32_t SHA512Reset(SHA512Context* context) {
  return sha512_stream::reset(context, sha512_initial_hash);
}
std::int32_t SHA512Input(SHA512Context* context, const std::uint8_t* message_array, std::uint32_t length) {
  return sha512_stream::input(context, message_array, length);
}
std::int32_t SHA512Result(SHA512Context* context, std::uint8_t Message_Digest[64]) {
  return sha512_stream::result(context, Message_Digest, 8);
}
