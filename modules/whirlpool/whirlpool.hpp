// Whirlpool of ISO/IEC 10118-3 (dedicated hash-function 7), the final
// version of Barreto and Rijmen's "The WHIRLPOOL Hashing Function" (2003):
// the block cipher W in the Miyaguchi-Preneel construction, on 512-bit
// blocks, with a 256-bit length at the end of the padding.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. whirlpool_init starts a message; whirlpool_update
// takes its bytes in pieces of any size; whirlpool_final writes the 64-byte
// digest and then wipes the whole context to zero bytes, so a finished
// context must be started again with whirlpool_init. A zero-filled context
// (wiped, or never started) is the start of a message, since the initial
// chaining value is zero: updating or finishing it gives the digest of
// what it was given.
#pragma once

#include <cstddef>
#include <cstdint>

struct whirlpool_ctx {
  std::uint64_t h[8];      // the chaining value, row i of the 8x8 byte matrix in h[i]
  std::uint64_t count;     // message bytes so far, mod 2^64
  std::uint8_t block[64];  // the incomplete block, count % 64 bytes
};

void whirlpool_init(whirlpool_ctx* ctx);
void whirlpool_update(whirlpool_ctx* ctx, const void* in, std::size_t length);
void whirlpool_final(whirlpool_ctx* ctx, std::uint8_t digest[64]);

// The block step: the compression function applied to `count` consecutive
// 64-byte blocks, updating the chaining value. Each row is held as a 64-bit
// word whose most significant byte is the row's column 0.
void whirlpool_blocks(std::uint64_t h[8], const std::uint8_t* blocks, std::size_t count);
