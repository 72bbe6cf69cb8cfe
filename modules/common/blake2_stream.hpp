// The message side of BLAKE2b and BLAKE2s (RFC 7693): the parameter block,
// buffering, the byte count, the last-block rule and the digest, once for
// both. A method supplies its context, with the fields
//   b[block]  the block being filled
//   h[8]      chained state (64-bit words for BLAKE2b, 32-bit for BLAKE2s)
//   t[2]      message bytes compressed so far, a double word, low word first
//   c         bytes held in b
//   outlen    digest length in bytes
// its initial value and its compression step, called as
// step(h, block, t, last); a reference, so that a step chosen at load (or by
// a test) is the one that runs. The routines keep the states told in each
// method's header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class Context, auto& compress_step>
struct blake2_stream {
  using word = std::remove_cvref_t<decltype(Context::h[0])>;
  static constexpr std::size_t block_size = sizeof Context::b;
  static constexpr std::size_t max_length = sizeof Context::h;  // 64 or 32 bytes

  static int init(Context* ctx, std::size_t outlen, const void* key, std::size_t keylen,
                  const word (&iv)[8]) {
    if (ctx == nullptr || outlen == 0 || outlen > max_length || keylen > max_length) return -1;
    if (keylen != 0 && key == nullptr) return -1;
    std::memcpy(ctx->h, iv, sizeof ctx->h);
    // Parameter block word 0 (RFC 7693 section 2.5): digest length, key
    // length, fanout 1, depth 1; every other parameter is 0.
    ctx->h[0] ^= static_cast<word>(0x01010000 ^ (keylen << 8) ^ outlen);
    ctx->t[0] = 0;
    ctx->t[1] = 0;
    ctx->c = 0;
    ctx->outlen = outlen;
    std::memset(ctx->b, 0, sizeof ctx->b);
    if (keylen != 0) {
      // The key, padded with zeros to a whole block, is the first block.
      std::memcpy(ctx->b, key, keylen);
      ctx->c = block_size;
    }
    return 0;
  }

  static void update(Context* ctx, const void* in, std::size_t inlen) {
    if (inlen == 0 || ctx == nullptr || in == nullptr) return;
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    // Fill the buffer first; a full buffer is compressed only once a further
    // byte shows that it is not the last block.
    if (ctx->c != 0) {
      std::size_t n = block_size - ctx->c;
      if (n > inlen) n = inlen;
      std::memcpy(ctx->b + ctx->c, bytes, n);
      ctx->c += n;
      bytes += n;
      inlen -= n;
      if (inlen == 0) return;
      add_to_count(ctx, block_size);
      compress_step(ctx->h, ctx->b, ctx->t, false);
      ctx->c = 0;
    }
    // Whole blocks straight from the input, as long as bytes follow them.
    while (inlen > block_size) {
      add_to_count(ctx, block_size);
      compress_step(ctx->h, bytes, ctx->t, false);
      bytes += block_size;
      inlen -= block_size;
    }
    std::memcpy(ctx->b, bytes, inlen);
    ctx->c = inlen;
  }

  static void final(Context* ctx, void* out) {
    if (ctx == nullptr || out == nullptr) return;
    add_to_count(ctx, ctx->c);
    std::memset(ctx->b + ctx->c, 0, block_size - ctx->c);
    compress_step(ctx->h, ctx->b, ctx->t, true);
    // The digest is the chained state, each word least significant byte
    // first (RFC 7693 section 2.4), cut to outlen bytes.
    auto* digest = static_cast<std::uint8_t*>(out);
    for (std::size_t i = 0; i < ctx->outlen; ++i)
      digest[i] = static_cast<std::uint8_t>(ctx->h[i / sizeof(word)] >> (8 * (i % sizeof(word))));
    std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  }

 private:
  static void add_to_count(Context* ctx, std::size_t n) {
    ctx->t[0] = static_cast<word>(ctx->t[0] + n);
    if (ctx->t[0] < n) ++ctx->t[1];
  }
};
