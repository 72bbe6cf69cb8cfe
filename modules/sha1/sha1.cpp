// SHA-1 (FIPS 180-4, RFC 3174): the initial hash value, the choice of block
// step at load (see the header) and the routines, on the SHA message code of
// modules/common/sha_stream.hpp.
#include "sha1.hpp"

#include "cpu_features.hpp"
#include "sha1_block_steps.hpp"
#include "sha_stream.hpp"

namespace {

// FIPS 180-4 section 5.3.1: the initial hash value H(0).
const std::uint32_t sha1_initial_hash[5] = {
    0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
};

}  // namespace

sha1_blocks_fn sha1_block_step =
    hashrun_cpu::preferred_step(sha1_block_steps, hashrun_cpu::cpu(), sha1_blocks_portable);

namespace {

// RFC 3174 defines SHA1Input byte by byte, and every field ends as that rule
// leaves it (sha1.hpp).
using sha1_stream = sha_stream<SHA1Context, sha1_block_step, true>;

}  // namespace

std::int32_t SHA1Reset(SHA1Context* context) {
  return sha1_stream::reset(context, sha1_initial_hash);
}
std::int32_t SHA1Input(SHA1Context* context, const std::uint8_t* message_array,
                       std::uint32_t length) {
  return sha1_stream::input(context, message_array, length);
}
std::int32_t SHA1Result(SHA1Context* context, std::uint8_t Message_Digest[20]) {
  return sha1_stream::result(context, Message_Digest, 5);
}

void SHA1PadMessage(SHA1Context* context) { sha1_stream::pad_message(context); }
void SHA1ProcessMessageBlock(SHA1Context* context) { sha1_stream::process_message_block(context); }
