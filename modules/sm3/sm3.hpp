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

// The compression function CF on `count` consecutive 64-byte blocks.
void sm3_blocks(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count);
