// SHA-384 and SHA-512 of FIPS 180-4, in the shape of the RFC 6234 routines.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. SHA512Reset (SHA384Reset) starts a message from the
// method's initial hash value; SHA512Input takes its bytes in pieces of any
// size; SHA512Result finishes the message and writes the 64-byte (SHA-384:
// 48-byte) digest. SHA-384 is SHA-512 with its own initial hash value and
// the digest cut to six words: the two share the context and all code.
//
// States, from the two flags (Computed, Corrupted):
//   (0, 0) taking input       entered by Reset, from any state
//   (1, 0) final              the first successful Result: Intermediate_Hash
//                             holds the digest; Message_Block and both length
//                             words are zero. Result again writes the same
//                             digest; Input with bytes stores 3 and returns 3.
//   (0, 1) bit-count overflow Input took the byte that brought the 128-bit
//                             bit count to 2^128 (byte number 2^125); the
//                             byte was stored and counted, none after it,
//                             and the call returned 0. Later Input with bytes
//                             and Result return 1 and change nothing.
//   (1, 3) input after result Input with bytes and Result return 3.
// Input with length 0 returns 0 at once in every state, whatever its
// pointers. A null pointer returns 1 and changes nothing. Result writes the
// digest only when it returns 0.
//
// The bit count is always a multiple of 8 (whole bytes); Input relies on it.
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

int SHA384Reset(SHA384Context* context);
int SHA384Input(SHA384Context* context, const std::uint8_t* message_array, unsigned int length);
int SHA384Result(SHA384Context* context, std::uint8_t Message_Digest[48]);

int SHA512Reset(SHA512Context* context);
int SHA512Input(SHA512Context* context, const std::uint8_t* message_array, unsigned int length);
int SHA512Result(SHA512Context* context, std::uint8_t Message_Digest[64]);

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

// True when the processor offers what the step needs and this build has it.
bool sha512_avx2_usable();
bool sha512_armv8_usable();

// The step that SHA512Input and SHA512Result run: chosen once, when the
// module is loaded, from what the processor offers. Tests may point it at
// another step.
extern sha512_blocks_fn sha512_block_step;
