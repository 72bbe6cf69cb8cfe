// SHA-224 and SHA-256 of FIPS 180-4, in the shape of the RFC 6234 routines.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. SHA256Reset (SHA224Reset) starts a message from the
// method's initial hash value; SHA256Input takes its bytes in pieces of any
// size; SHA256Result finishes the message and writes the 32-byte (SHA-224:
// 28-byte) digest. SHA-224 is SHA-256 with its own initial hash value and
// the digest cut to seven words: the two share the context and all code.
//
// States, from the two flags (Computed, Corrupted):
//   (0, 0) taking input       entered by Reset, from any state
//   (1, 0) final              the first successful Result: Intermediate_Hash
//                             holds the digest; Message_Block and both length
//                             words are zero. Result again writes the same
//                             digest; Input with bytes stores 3 and returns 3.
//   (0, 1) bit-count overflow Input took the byte that brought the 64-bit bit
//                             count to 2^64 (byte number 2^61); the byte was
//                             stored and counted, none after it, and the call
//                             returned 0. Later Input with bytes and Result
//                             return 1 and change nothing.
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

int SHA224Reset(SHA224Context* context);
int SHA224Input(SHA224Context* context, const std::uint8_t* message_array, unsigned int length);
int SHA224Result(SHA224Context* context, std::uint8_t Message_Digest[28]);

int SHA256Reset(SHA256Context* context);
int SHA256Input(SHA256Context* context, const std::uint8_t* message_array, unsigned int length);
int SHA256Result(SHA256Context* context, std::uint8_t Message_Digest[32]);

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

// True when the processor offers the instructions and this build has the
// step that uses them.
bool sha256_shani_usable();
bool sha256_armv8_usable();

// The step that SHA256Input and SHA256Result run: chosen once, when the
// module is loaded, from what the processor offers. Tests may point it at
// another step.
extern sha256_blocks_fn sha256_block_step;
