// SHA-384 and SHA-512 of FIPS 180-4, in the shape of the RFC 6234 routines:
// SHA384Reset/SHA512Reset, SHA384Input/SHA512Input and
// SHA384Result/SHA512Result on one context, with the states, result codes
// and rules of modules/common/sha_stream.hpp, which implements them. The
// digest is 64 bytes (SHA-384: 48, the first six words); SHA-384 is
// SHA-512 with its own initial hash value and the shorter digest, and the
// two share all code. The bit count is 128 bits wide, so byte number 2^125
// is the one that wraps it.
#pragma once

#include "sha_result_codes.hpp"

#include <cstddef>
#include <cstdint>

struct SHA512Context {
  std::uint64_t Intermediate_Hash[8];  // H0..H7; the digest once final
  std::uint64_t Length_Low;            // message length in bits, low word
  std::uint64_t Length_High;           // and high word: one 128-bit count
  std::int32_t Message_Block_Index;    // bytes held in Message_Block, 0..127
  std::uint8_t Message_Block[128];     // the 1024-bit block being filled
  std::int32_t Computed;               // 1 once the digest is final
  std::int32_t Corrupted;              // 0, or the code that stopped the context
};
using SHA384Context = SHA512Context;

std::int32_t SHA384Reset(SHA384Context* context);
std::int32_t SHA384Input(SHA384Context* context, const std::uint8_t* message_array, std::uint32_t length);
std::int32_t SHA384Result(SHA384Context* context, std::uint8_t Message_Digest[48]);

std::int32_t SHA512Reset(SHA512Context* context);
std::int32_t SHA512Input(SHA512Context* context, const std::uint8_t* message_array, std::uint32_t length);
std::int32_t SHA512Result(SHA512Context* context, std::uint8_t Message_Digest[64]);

// The block step: the FIPS 180-4 compression function applied to `count`
// consecutive 128-byte blocks, updating the eight chaining words.
using sha512_blocks_fn = void (*)(std::uint64_t state[8], const std::uint8_t* blocks,
                                  std::size_t count);

// Portable form, and a form for x86 processors with AVX2, BMI1 and BMI2
// (present in x86-64 builds, HASHRUN_SHA512_HAVE_AVX2; callable only where
// the processor has them) that builds the message schedules of two blocks at
// a time in vector registers and runs the rounds with RORX and ANDN.
void sha512_blocks_portable(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count);
#if defined(HASHRUN_SHA512_HAVE_AVX2)
void sha512_blocks_avx2(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count);
#endif
// The form with the Armv8.2-A SHA-512 instructions (SHA512H, SHA512H2,
// SHA512SU0, SHA512SU1), present where HASHRUN_SHA512_HAVE_ARMV8.
#if defined(HASHRUN_SHA512_HAVE_ARMV8)
void sha512_blocks_armv8(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count);
#endif

// The step that SHA512Input and SHA512Result run: chosen once, when the
// module is loaded, from what the processor offers. Tests may point it at
// another step.
extern sha512_blocks_fn sha512_block_step;
