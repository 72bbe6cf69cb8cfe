// The message side shared by the digests that cut the message into 64-byte
// blocks and end it with the Merkle-Damgard padding of MD4: the byte 0x80,
// zeros, and the message length in bits as a 64-bit number in the last 8
// bytes of the last block. RIPEMD-160 writes that number least significant
// byte first (as MD4 and MD5 do), SM3 most significant byte first (GB/T
// 32905-2016 section 5.2, as SHA-256).
//
// A method's context has the fields
//   std::uint32_t h[n]        the chaining words
//   std::uint64_t count       message bytes taken so far, mod 2^64
//   std::uint8_t  block[64]   the incomplete block: count % 64 bytes
// and its block step is called as step(h, blocks, number_of_blocks), so that
// whole blocks of the caller's input go to it in one call, straight from the
// caller's bytes, and the step can keep the chaining words in registers
// from one block to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <class Context, auto& step, bool big_endian_length>
struct md64_stream {
  static void update(Context* ctx, const void* in, std::size_t length) {
    if (length == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    std::size_t index = static_cast<std::size_t>(ctx->count % 64);
    ctx->count += length;
    if (index != 0) {
      const std::size_t n = length < 64 - index ? length : 64 - index;
      std::memcpy(ctx->block + index, bytes, n);
      if (index + n < 64) return;
      step(ctx->h, ctx->block, 1);
      bytes += n;
      length -= n;
    }
    if (length >= 64) {
      step(ctx->h, bytes, length / 64);
      bytes += length & ~std::size_t{63};
      length %= 64;
    }
    std::memcpy(ctx->block, bytes, length);
  }

  // Pads the message and runs its last block or two; h then holds the
  // digest words.
  static void finish(Context* ctx) {
    // The bit count mod 2^64, which is what both standards put there.
    const std::uint64_t bits = ctx->count << 3;
    std::size_t index = static_cast<std::size_t>(ctx->count % 64);
    ctx->block[index++] = 0x80;
    if (index > 56) {
      std::memset(ctx->block + index, 0, 64 - index);
      step(ctx->h, ctx->block, 1);
      index = 0;
    }
    std::memset(ctx->block + index, 0, 56 - index);
    for (int i = 0; i < 8; ++i)
      ctx->block[56 + i] =
          static_cast<std::uint8_t>(bits >> (big_endian_length ? 8 * (7 - i) : 8 * i));
    step(ctx->h, ctx->block, 1);
  }
};
