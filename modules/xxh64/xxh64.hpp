// XXH64 of the xxHash algorithm document, with seed 0, over a message taken
// in pieces.
//
// The caller owns the context; nothing is kept outside it and nothing is
// allocated. xxh64_init starts a message; xxh64_update takes it in pieces
// of any size; xxh64_final writes the value of the message so far in
// canonical form (most significant byte first) and leaves the context as
// it was, so the message may go on afterwards. A zero-filled context (never
// started) is no XXH64 state: it takes bytes and gives a value without
// fault, but not the value of any message.
//
// XXH64 runs four accumulators over 32-byte stripes, each 8-byte lane into
// its own accumulator; a message shorter than one stripe uses none of them.
// The context holds the bytes after the last whole stripe.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t xxh64_stripe_size = 32;

struct xxh64_ctx {
  std::uint64_t acc[4];                 // the four accumulators
  std::uint64_t total;                  // message bytes taken, modulo 2^64
  std::uint8_t held[xxh64_stripe_size];  // the bytes after the last whole stripe
  std::uint32_t held_count;             // 0..31
};

void xxh64_init(xxh64_ctx* ctx);
void xxh64_update(xxh64_ctx* ctx, const void* in, std::size_t inlen);
void xxh64_final(const xxh64_ctx* ctx, unsigned char digest[8]);
