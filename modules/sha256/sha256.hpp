// SHA-224 and SHA-256 of FIPS 180-4, in the shape of the RFC 6234 routines:
// SHA224Reset/SHA256Reset, SHA224Input/SHA256Input and
// SHA224Result/SHA256Result on one context, with the states, result codes
// and rules of modules/common/sha_stream.hpp, which implements them. The
// digest is 32 bytes (SHA-224: 28, the first seven words); SHA-224 is
// SHA-256 with its own initial hash value and the shorter digest, and the
// two share all code. The bit count is 64 bits wide, so byte number 2^61 is
// the one that wraps it.
#pragma once

#include "sha_result_codes.hpp"

#include <cstddef>
#include <cstdint>

struct SHA256Context {
  std::uint32_t Intermediate_Hash[8];  // H0..H7; the digest once final
  std::uint32_t Length_Low;            // message length in bits, low word
  std::uint32_t Length_High;           // and high word: one 64-bit count
  std::int32_t Message_Block_Index;    // bytes held in Message_Block, 0..63
  std::uint8_t Message_Block[64];      // the 512-bit block being filled
  std::int32_t Computed;               // 1 once the digest is final
  std::int32_t Corrupted;              // 0, or the code that stopped the context
};
using SHA224Context = SHA256Context;

std::int32_t SHA224Reset(SHA224Context* context);
std::int32_t SHA224Input(SHA224Context* context, const std::uint8_t* message_array, std::uint32_t length);
std::int32_t SHA224Result(SHA224Context* context, std::uint8_t Message_Digest[28]);

std::int32_t SHA256Reset(SHA256Context* context);
std::int32_t SHA256Input(SHA256Context* context, const std::uint8_t* message_array, std::uint32_t length);
std::int32_t SHA256Result(SHA256Context* context, std::uint8_t Message_Digest[32]);

// The block step: the FIPS 180-4 compression function applied to `count`
// consecutive 64-byte blocks, updating the eight chaining words.
using sha256_blocks_fn = void (*)(std::uint32_t state[8], const std::uint8_t* blocks,
                                  std::size_t count);

// Portable form, and the form with the x86 SHA extensions (present where
// the build has it, HASHRUN_SHA256_HAVE_SHANI; callable only where the
// processor has them).
void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
#if defined(HASHRUN_SHA256_HAVE_SHANI)
void sha256_blocks_shani(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
#endif
// The form with the Armv8-A cryptographic extension (SHA256H, SHA256H2,
// SHA256SU0, SHA256SU1), likewise present where HASHRUN_SHA256_HAVE_ARMV8.
#if defined(HASHRUN_SHA256_HAVE_ARMV8)
void sha256_blocks_armv8(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);
#endif

// The step that SHA256Input and SHA256Result run: chosen once, when the
// module is loaded, the last of sha256_block_steps (the generated
// sha256_block_steps.hpp) that the processor runs. Tests may point it at
// another step.
extern sha256_blocks_fn sha256_block_step;
