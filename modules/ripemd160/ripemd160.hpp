// RIPEMD-160 of ISO/IEC 10118-3, as Dobbertin, Bosselaers and Preneel
// define it in "RIPEMD-160: A Strengthened Version of RIPEMD" (1996).
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. ripemd160_init starts a message; ripemd160_update
// takes its bytes in pieces of any size; ripemd160_final writes the 20-byte
// digest and then wipes the whole context to zero bytes, so a finished
// context must be started again with ripemd160_init. A zero-filled context
// (wiped, or never started) is no RIPEMD-160 state: updating or finishing
// it runs from all-zero chaining words and a length of 0. Nothing is checked
// or reported.
#pragma once

#include <cstddef>
#include <cstdint>

struct ripemd160_ctx {
  std::uint32_t h[5];      // chaining words h0..h4
  std::uint64_t count;     // message bytes so far, mod 2^64
  std::uint8_t block[64];  // the incomplete block, count % 64 bytes
};

void ripemd160_init(ripemd160_ctx* ctx);
void ripemd160_update(ripemd160_ctx* ctx, const void* in, std::size_t length);
void ripemd160_final(ripemd160_ctx* ctx, std::uint8_t digest[20]);

// The block step: the compression function applied to `count` consecutive
// 64-byte blocks, updating the five chaining words.
using ripemd160_blocks_fn = void (*)(std::uint32_t h[5], const std::uint8_t* blocks,
                                     std::size_t count);

// Portable form, and the form for x86 processors with BMI1 (present where the
// build has it, HASHRUN_RIPEMD160_HAVE_BMI1; callable only where the
// processor has it).
void ripemd160_blocks_portable(std::uint32_t h[5], const std::uint8_t* blocks, std::size_t count);
#if defined(HASHRUN_RIPEMD160_HAVE_BMI1)
void ripemd160_blocks_bmi1(std::uint32_t h[5], const std::uint8_t* blocks, std::size_t count);
#endif

// The step that ripemd160_update and ripemd160_final run: chosen once, when
// the module is loaded, from what the processor offers. Tests may point it
// at another step.
extern ripemd160_blocks_fn ripemd160_block_step;
