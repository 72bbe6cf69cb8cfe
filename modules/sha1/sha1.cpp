// SHA-1 (FIPS 180-4, RFC 3174): the context routines, the padding and the
// choice of block step. The block steps themselves are in sha1_portable.cpp
// and, on x86, sha1_shani.cpp.
#include "sha1.hpp"

#include "sha1_block.hpp"

#include "../common/cpu_features.hpp"

#include <cstring>

bool sha1_shani_usable() {
#if HASHRUN_SHA1_SHANI
  const auto f = hashrun_cpu::cpu();
  return f.sha && f.ssse3 && f.sse41;
#else
  return false;
#endif
}

namespace {

sha1_block_step choose_block_step() {
#if HASHRUN_SHA1_SHANI
  if (sha1_shani_usable()) return sha1_blocks_shani;
#endif
  return sha1_blocks_portable;
}

// Stores the n bytes at `bytes` into the context as the byte-at-a-time rule
// does, one after another with the block step whenever Message_Block fills,
// but in runs: whole blocks go to the block step straight from the caller's
// input. The bit count is the caller's business.
void take_bytes(SHA1Context* context, const std::uint8_t* bytes, std::uint32_t n) {
  auto index = static_cast<std::uint32_t>(context->Message_Block_Index);
  if (index != 0) {
    const std::uint32_t part = n < 64 - index ? n : 64 - index;
    std::memcpy(context->Message_Block + index, bytes, part);
    bytes += part;
    n -= part;
    context->Message_Block_Index = static_cast<std::int32_t>(index + part);
    if (context->Message_Block_Index < 64) return;
    SHA1ProcessMessageBlock(context);
  }
  if (const std::uint32_t blocks = n / 64; blocks > 0) {
    sha1_blocks(context->Intermediate_Hash, bytes, blocks);
    // Byte by byte, the last of these blocks would have passed through
    // Message_Block; leave it there so that no field differs.
    std::memcpy(context->Message_Block, bytes + 64 * (blocks - 1), 64);
    bytes += 64 * blocks;
    n -= 64 * blocks;
  }
  std::memcpy(context->Message_Block, bytes, n);
  context->Message_Block_Index = static_cast<std::int32_t>(n);
}

}  // namespace

const sha1_block_step sha1_blocks = choose_block_step();

std::int32_t SHA1Reset(SHA1Context* context) {
  if (context == nullptr) return shaNull;
  context->Length_Low = 0;
  context->Length_High = 0;
  context->Message_Block_Index = 0;
  // FIPS 180-4 section 5.3.1: the initial hash value H(0).
  context->Intermediate_Hash[0] = 0x67452301;
  context->Intermediate_Hash[1] = 0xEFCDAB89;
  context->Intermediate_Hash[2] = 0x98BADCFE;
  context->Intermediate_Hash[3] = 0x10325476;
  context->Intermediate_Hash[4] = 0xC3D2E1F0;
  context->Computed = 0;
  context->Corrupted = 0;
  return shaSuccess;
}

std::int32_t SHA1Input(SHA1Context* context, const std::uint8_t* message_array, unsigned length) {
  if (length == 0) return shaSuccess;
  if (context == nullptr || message_array == nullptr) return shaNull;
  if (context->Computed) {
    context->Corrupted = shaStateError;
    return shaStateError;
  }
  if (context->Corrupted) return context->Corrupted;

  // Each byte adds 8 to Length_Low and carries into Length_High when
  // Length_Low comes to 0; the carry that brings Length_High to 0 too stops
  // the context after that byte. So the bytes taken are all of them, or, when
  // the 64-bit count wraps first, those up to and including the one that
  // wraps it. A low word that is no multiple of 8 (never reached through
  // these routines) never comes to 0, and so never carries.
  std::uint32_t take = length;
  bool wraps = false;
  if ((context->Length_Low & 7) == 0) {
    const std::uint64_t bits =
        static_cast<std::uint64_t>(context->Length_High) << 32 | context->Length_Low;
    // 2^64 - bits, in bytes, without leaving 64 bits: bits' low three bits are 0.
    const std::uint64_t until_wrap = (~bits >> 3) + 1;
    if (until_wrap <= length) {
      take = static_cast<std::uint32_t>(until_wrap);
      wraps = true;
    }
    const std::uint64_t after = bits + (static_cast<std::uint64_t>(take) << 3);
    context->Length_Low = static_cast<std::uint32_t>(after);
    context->Length_High = static_cast<std::uint32_t>(after >> 32);
  } else {
    context->Length_Low += take << 3;
  }
  take_bytes(context, message_array, take);
  if (wraps) context->Corrupted = shaNull;
  return shaSuccess;
}

void SHA1PadMessage(SHA1Context* context) {
  // FIPS 180-4 section 5.1.1: the bit 1 (a whole byte 0x80, as the message is
  // whole bytes), zeros up to 56 bytes mod 64, then the 64-bit bit count,
  // most significant byte first; a second block when the first has no room.
  std::uint8_t* block = context->Message_Block;
  if (context->Message_Block_Index > 55) {
    block[context->Message_Block_Index++] = 0x80;
    while (context->Message_Block_Index < 64) block[context->Message_Block_Index++] = 0;
    SHA1ProcessMessageBlock(context);
  } else {
    block[context->Message_Block_Index++] = 0x80;
  }
  while (context->Message_Block_Index < 56) block[context->Message_Block_Index++] = 0;
  for (int i = 0; i < 4; ++i) {
    block[56 + i] = static_cast<std::uint8_t>(context->Length_High >> (24 - 8 * i));
    block[60 + i] = static_cast<std::uint8_t>(context->Length_Low >> (24 - 8 * i));
  }
  SHA1ProcessMessageBlock(context);
}

void SHA1ProcessMessageBlock(SHA1Context* context) {
  sha1_blocks(context->Intermediate_Hash, context->Message_Block, 1);
  context->Message_Block_Index = 0;
}

std::int32_t SHA1Result(SHA1Context* context, std::uint8_t Message_Digest[20]) {
  if (context == nullptr || Message_Digest == nullptr) return shaNull;
  if (context->Corrupted) return context->Corrupted;
  if (!context->Computed) {
    SHA1PadMessage(context);
    std::memset(context->Message_Block, 0, sizeof context->Message_Block);
    context->Length_Low = 0;
    context->Length_High = 0;
    context->Computed = 1;
  }
  // H0..H4, each most significant byte first.
  for (int i = 0; i < 20; ++i)
    Message_Digest[i] =
        static_cast<std::uint8_t>(context->Intermediate_Hash[i / 4] >> (8 * (3 - i % 4)));
  return shaSuccess;
}
