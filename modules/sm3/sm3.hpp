// SM3 of GB/T 32905-2016 (the OSCCA SM3 cryptographic hash algorithm; also
// ISO/IEC 10118-3:2018).
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. sm3_init starts a message; sm3_update takes its
// bytes in pieces of any size; sm3_final writes the 32-byte digest and then
// wipes the whole context to zero bytes, so a finished context must be
// started again with sm3_init. A zero-filled context (wiped, or never
// started) is no SM3 state: updating or finishing it runs from all-zero
// chaining words and a length of 0. Nothing is checked or reported.
#pragma once

#include <cstddef>
#include <cstdint>

struct sm3_ctx {
  std::uint32_t h[8];      // the chaining value V, words A..H
  std::uint64_t count;     // message bytes so far, mod 2^64
  std::uint8_t block[64];  // the incomplete block, count % 64 bytes
};

void sm3_init(sm3_ctx* ctx);
void sm3_update(sm3_ctx* ctx, const void* in, std::size_t length);
void sm3_final(sm3_ctx* ctx, std::uint8_t digest[32]);

// The block step: the compression function CF of section 5.3 applied to
// `count` consecutive 64-byte blocks, updating the chaining value.
using sm3_blocks_fn = void (*)(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count);

// Portable form, and the form for x86 processors with BMI1 and BMI2
// (present where the build has it, HASHRUN_SM3_HAVE_BMI2; callable only
// where the processor has them).
void sm3_blocks_portable(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count);
#if defined(HASHRUN_SM3_HAVE_BMI2)
void sm3_blocks_bmi2(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count);
#endif

// The step that sm3_update and sm3_final run: chosen once, when the module
// is loaded, from what the processor offers. Tests may point it at another
// step.
extern sm3_blocks_fn sm3_block_step;
