// SHA-1 of FIPS 180-4 (first published in FIPS 180-1; RFC 3174 gives the
// same algorithm), in the shape of RFC 3174's reference routines: SHA1Reset,
// SHA1Input and SHA1Result on a SHA1Context, with the states, result codes
// and rules of modules/common/sha_stream.hpp, which implements them. The
// digest is 20 bytes, H0..H4. The bit count is 64 bits wide, so byte number
// 2^61 is the one that wraps it.
//
// RFC 3174 defines SHA1Input byte by byte, and every field ends as that rule
// leaves it, the bytes of Message_Block past the index included.
#pragma once

#include "sha_result_codes.hpp"

#include <cstddef>
#include <cstdint>

struct SHA1Context {
  std::uint32_t Intermediate_Hash[5];  // chaining words H0..H4; the digest once final
  std::uint32_t Length_Low;            // bits taken, mod 2^64: low word
  std::uint32_t Length_High;           //   and high word
  std::int32_t Message_Block_Index;    // bytes held in Message_Block, 0..63
  std::uint8_t Message_Block[64];      // the block being filled, in message order
  std::int32_t Computed;               // 1 once the digest is final
  std::int32_t Corrupted;              // 0, or the code that stopped the context
};

std::int32_t SHA1Reset(SHA1Context* context);
std::int32_t SHA1Input(SHA1Context* context, const std::uint8_t* message_array,
                       std::uint32_t length);
std::int32_t SHA1Result(SHA1Context* context, std::uint8_t Message_Digest[20]);

// Inner steps, visible for tests. SHA1ProcessMessageBlock compresses
// Message_Block into Intermediate_Hash and empties the block;
// SHA1PadMessage appends the padding and bit count and runs the last block(s).
void SHA1ProcessMessageBlock(SHA1Context* context);
void SHA1PadMessage(SHA1Context* context);

// The block step: the compression function of FIPS 180-4 section 6.1.2
// applied to `count` consecutive 64-byte blocks, updating the five chaining
// words.
using sha1_blocks_fn = void (*)(std::uint32_t state[5], const std::uint8_t* blocks,
                                std::size_t count);

// Portable form, and the form with the x86 SHA extensions (present where
// the build has it, HASHRUN_SHA1_HAVE_SHANI; callable only where the
// processor has them).
void sha1_blocks_portable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
#if defined(HASHRUN_SHA1_HAVE_SHANI)
void sha1_blocks_shani(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
#endif
// The form with the Armv8-A cryptographic extension (SHA1C, SHA1P, SHA1M,
// SHA1H, SHA1SU0, SHA1SU1), likewise present where HASHRUN_SHA1_HAVE_ARMV8.
#if defined(HASHRUN_SHA1_HAVE_ARMV8)
void sha1_blocks_armv8(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count);
#endif

// The step that SHA1Input and SHA1Result run: chosen once, when the module
// is loaded, from what the processor offers. Tests may point it at another
// step.
extern sha1_blocks_fn sha1_block_step;
