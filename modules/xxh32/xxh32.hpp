// XXH32 of the xxHash algorithm document, with seed 0, over a message taken
// in pieces.
//
// The caller owns the context; nothing is kept outside it and nothing is
// allocated. xxh32_init starts a message; xxh32_update takes it in pieces
// of any size; xxh32_final writes the value of the message so far in
// canonical form (most significant byte first) and leaves the context as
// it was, so the message may go on afterwards. A zero-filled context (never
// started) is no XXH32 state: it takes bytes and gives a value without
// fault, but not the value of any message.
//
// XXH32 runs four accumulators over 16-byte stripes, each 4-byte lane into
// its own accumulator; a message shorter than one stripe uses none of them.
// The context holds the bytes after the last whole stripe.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t xxh32_stripe_size = 16;

struct xxh32_ctx {
  std::uint32_t acc[4];                  // the four accumulators
  std::uint64_t total;                   // message bytes taken, modulo 2^64
  std::uint8_t held[xxh32_stripe_size];  // the bytes after the last whole stripe
  std::uint32_t held_count;              // 0..15
};

void xxh32_init(xxh32_ctx* ctx);
void xxh32_update(xxh32_ctx* ctx, const void* in, std::size_t inlen);
void xxh32_final(const xxh32_ctx* ctx, unsigned char digest[4]);
