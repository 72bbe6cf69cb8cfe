// MD4 of RFC 1320.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. md4_init starts a message; md4_update takes its
// bytes in pieces of any size; md4_final writes the 16-byte digest and then
// wipes the whole context to zero bytes, so a finished context must be
// started again with md4_init. A zero-filled context (wiped, or never
// started) is no MD4 state: updating or finishing it runs from all-zero
// chaining words and a length of 0. Nothing is checked or reported.
#pragma once

#include <cstddef>
#include <cstdint>

struct md4_ctx {
  std::uint32_t h[4];      // chaining words A, B, C, D
  std::uint64_t count;     // message bytes so far, mod 2^64
  std::uint8_t block[64];  // the incomplete block, count % 64 bytes
};

void md4_init(md4_ctx* ctx);
void md4_update(md4_ctx* ctx, const void* in, std::size_t length);
void md4_final(md4_ctx* ctx, std::uint8_t digest[16]);

// The block step: the three rounds of RFC 1320 section 3.4 applied to
// `count` consecutive 64-byte blocks, updating the chaining words.
void md4_blocks(std::uint32_t h[4], const std::uint8_t* blocks, std::size_t count);
