// BLAKE2s (RFC 7693): parameter block, buffering, byte count, final block.
// The compression step is chosen at load (see the header).
#include "blake2s.hpp"
#include "blake2s_constants.hpp"

#include "cpu_features.hpp"

#include <cstring>

namespace {

blake2s_compress_fn choose_compress_step() {
#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
  // The same rounds as with SSE4.1, in the three-operand VEX encoding,
  // which saves the register copies.
  if (blake2s_avx_usable()) return blake2s_compress_avx;
#endif
#if defined(HASHRUN_BLAKE2S_HAVE_SSE41)
  if (blake2s_sse41_usable()) return blake2s_compress_sse41;
#endif
  return blake2s_compress_portable;
}

void add_to_count(blake2s_ctx* ctx, std::uint32_t n) {
  ctx->t[0] += n;
  if (ctx->t[0] < n) ++ctx->t[1];
}

}  // namespace

blake2s_compress_fn blake2s_compress_step = choose_compress_step();

bool blake2s_sse41_usable() {
#if defined(HASHRUN_BLAKE2S_HAVE_SSE41)
  return hashrun_cpu::cpu().sse41;
#else
  return false;
#endif
}

bool blake2s_avx_usable() {
#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
  return hashrun_cpu::cpu().avx;
#else
  return false;
#endif
}

int blake2s_init(blake2s_ctx* ctx, std::size_t outlen, const void* key, std::size_t keylen) {
  if (ctx == nullptr || outlen == 0 || outlen > 32 || keylen > 32) return -1;
  if (keylen != 0 && key == nullptr) return -1;
  std::memcpy(ctx->h, blake2s_iv, sizeof ctx->h);
  // Parameter block word 0 (RFC 7693 section 2.5): digest length, key
  // length, fanout 1, depth 1; every other parameter is 0.
  ctx->h[0] ^= 0x01010000 ^ static_cast<std::uint32_t>(keylen << 8 | outlen);
  ctx->t[0] = 0;
  ctx->t[1] = 0;
  ctx->c = 0;
  ctx->outlen = outlen;
  std::memset(ctx->b, 0, sizeof ctx->b);
  if (keylen != 0) {
    // The key, padded with zeros to a whole block, is the first block.
    std::memcpy(ctx->b, key, keylen);
    ctx->c = 64;
  }
  return 0;
}

void blake2s_update(blake2s_ctx* ctx, const void* in, std::size_t inlen) {
  if (inlen == 0 || ctx == nullptr || in == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  // Fill the buffer first; a full buffer is compressed only once a further
  // byte shows that it is not the last block.
  if (ctx->c != 0) {
    std::size_t n = 64 - ctx->c;
    if (n > inlen) n = inlen;
    std::memcpy(ctx->b + ctx->c, bytes, n);
    ctx->c += n;
    bytes += n;
    inlen -= n;
    if (inlen == 0) return;
    add_to_count(ctx, 64);
    blake2s_compress_step(ctx->h, ctx->b, ctx->t, false);
    ctx->c = 0;
  }
  // Whole blocks straight from the input, as long as bytes follow them.
  while (inlen > 64) {
    add_to_count(ctx, 64);
    blake2s_compress_step(ctx->h, bytes, ctx->t, false);
    bytes += 64;
    inlen -= 64;
  }
  std::memcpy(ctx->b, bytes, inlen);
  ctx->c = inlen;
}

void blake2s_final(blake2s_ctx* ctx, void* out) {
  if (ctx == nullptr || out == nullptr) return;
  add_to_count(ctx, static_cast<std::uint32_t>(ctx->c));
  std::memset(ctx->b + ctx->c, 0, 64 - ctx->c);
  blake2s_compress_step(ctx->h, ctx->b, ctx->t, true);
  // The digest is the chained state, each word least significant byte first
  // (RFC 7693 section 2.4), cut to outlen bytes.
  auto* digest = static_cast<std::uint8_t*>(out);
  for (std::size_t i = 0; i < ctx->outlen; ++i)
    digest[i] = static_cast<std::uint8_t>(ctx->h[i / 4] >> (8 * (i % 4)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}
