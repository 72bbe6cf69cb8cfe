// The SHA-3 sponge (FIPS 202 sections 4, 6.1 and 6.2): buffering of partial
// blocks, the pad10*1 padding after the domain bits (01 for SHA-3, 1111 for
// SHAKE), the squeeze of one block. The block step is chosen at load (see
// the header).
#include "sha3.hpp"

#include "cpu_features.hpp"
#include "sha3_block_steps.hpp"

#include <cstring>

sha3_blocks_fn sha3_block_step =
    hashrun_cpu::preferred_step(sha3_block_steps, hashrun_cpu::cpu(), sha3_blocks_portable);

int sha3_init(sha3_ctx* ctx, std::size_t digest_bytes) {
  if (ctx == nullptr) return -1;
  if (digest_bytes != 28 && digest_bytes != 32 && digest_bytes != 48 && digest_bytes != 64)
    return -1;
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  // SHA3-d is Keccak[c = 2d] (FIPS 202 section 6.1): the rate is what is
  // left of the 1600-bit state.
  ctx->rate = static_cast<std::uint32_t>(200 - 2 * digest_bytes);
  ctx->digest_bytes = static_cast<std::uint32_t>(digest_bytes);
  // SHA3-d(M) = Keccak[2d](M || 01, d): the domain bits 0, 1 and then
  // pad10*1's first 1 make the byte 0x06, bits being taken least
  // significant first (FIPS 202 section B.2).
  ctx->domain = 0x06;
  return 0;
}

int shake_init(sha3_ctx* ctx, std::size_t strength, std::size_t output_bytes) {
  if (ctx == nullptr || (strength != 128 && strength != 256)) return -1;
  // SHAKE128 is Keccak[256], SHAKE256 Keccak[512] (FIPS 202 section 6.2).
  const std::size_t rate = 200 - strength / 4;
  if (output_bytes == 0 || output_bytes > rate) return -1;
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  ctx->rate = static_cast<std::uint32_t>(rate);
  ctx->digest_bytes = static_cast<std::uint32_t>(output_bytes);
  // SHAKE(M, d) = Keccak[c](M || 1111, d): the four domain bits and
  // pad10*1's first 1 make the byte 0x1F.
  ctx->domain = 0x1F;
  return 0;
}

void sha3_update(sha3_ctx* ctx, const void* in, std::size_t inlen) {
  if (ctx == nullptr || ctx->rate == 0 || inlen == 0 || in == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  const std::size_t rate = ctx->rate;
  if (ctx->held != 0) {
    std::size_t n = rate - ctx->held;
    if (n > inlen) n = inlen;
    std::memcpy(ctx->block + ctx->held, bytes, n);
    ctx->held += static_cast<std::uint32_t>(n);
    bytes += n;
    inlen -= n;
    if (ctx->held < rate) return;
    sha3_block_step(ctx->state, ctx->block, 1, rate);
    ctx->held = 0;
  }
  // Unlike SHA-2 or BLAKE2 no block needs to wait: the padding always adds
  // at least one byte, so a full block is absorbed as soon as it is whole.
  if (const std::size_t whole = inlen / rate; whole != 0) {
    sha3_block_step(ctx->state, bytes, whole, rate);
    bytes += whole * rate;
    inlen -= whole * rate;
  }
  std::memcpy(ctx->block, bytes, inlen);
  ctx->held = static_cast<std::uint32_t>(inlen);
}

void sha3_final(sha3_ctx* ctx, void* out) {
  if (ctx == nullptr || out == nullptr || ctx->rate == 0) return;
  // The domain byte (see the init functions), then pad10*1's final 1 as
  // bit 7 of the block's last byte, which may be the same byte (0x86 for
  // SHA-3, 0x9F for SHAKE).
  std::memset(ctx->block + ctx->held, 0, ctx->rate - ctx->held);
  ctx->block[ctx->held] ^= static_cast<std::uint8_t>(ctx->domain);
  ctx->block[ctx->rate - 1] ^= 0x80;
  sha3_block_step(ctx->state, ctx->block, 1, ctx->rate);
  // The output is no longer than the rate: one squeeze, the first d bytes
  // of the state, each lane least significant byte first.
  auto* digest = static_cast<std::uint8_t*>(out);
  for (std::size_t i = 0; i < ctx->digest_bytes; ++i)
    digest[i] = static_cast<std::uint8_t>(ctx->state[i / 8] >> (8 * (i % 8)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}
