// XXH32 (the xxHash algorithm document, its XXH32 section), seed 0.
#include "xxh32.hpp"

#include "byte_order.hpp"

#include <cstring>

namespace {

// The five primes of the document.
constexpr std::uint32_t prime1 = 0x9E3779B1;
constexpr std::uint32_t prime2 = 0x85EBCA77;
constexpr std::uint32_t prime3 = 0xC2B2AE3D;
constexpr std::uint32_t prime4 = 0x27D4EB2F;
constexpr std::uint32_t prime5 = 0x165667B1;

constexpr std::uint32_t seed = 0;

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t xxh_round(std::uint32_t acc, std::uint32_t lane) {
  return rotl(acc + lane * prime2, 13) * prime1;
}

// Keeps `v` in a general register at this point. The four accumulators
// look like one vector of 32-bit lanes to a compiler, but SSE2 has no
// 32-bit multiply and no rotate: the vector form it makes runs at a fraction
// of the speed of four scalar chains. An empty asm statement emits nothing.
inline void in_register(std::uint32_t& v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#else
  (void)v;
#endif
}

// Whole stripes, the accumulators in registers, the four chains side by
// side.
void stripes(std::uint32_t acc[4], const std::uint8_t* p, std::size_t count) {
  std::uint32_t a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
  for (; count != 0; --count, p += xxh32_stripe_size) {
    a0 = xxh_round(a0, load_le32(p));
    in_register(a0);
    a1 = xxh_round(a1, load_le32(p + 4));
    in_register(a1);
    a2 = xxh_round(a2, load_le32(p + 8));
    in_register(a2);
    a3 = xxh_round(a3, load_le32(p + 12));
    in_register(a3);
  }
  acc[0] = a0;
  acc[1] = a1;
  acc[2] = a2;
  acc[3] = a3;
}

}  // namespace

void xxh32_init(xxh32_ctx* ctx) {
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  ctx->acc[0] = seed + prime1 + prime2;
  ctx->acc[1] = seed + prime2;
  ctx->acc[2] = seed;
  ctx->acc[3] = seed - prime1;
}

void xxh32_update(xxh32_ctx* ctx, const void* in, std::size_t inlen) {
  if (inlen == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(in);
  ctx->total += inlen;
  if (ctx->held_count != 0) {
    std::size_t n = xxh32_stripe_size - ctx->held_count;
    if (n > inlen) n = inlen;
    std::memcpy(ctx->held + ctx->held_count, p, n);
    ctx->held_count += static_cast<std::uint32_t>(n);
    p += n;
    inlen -= n;
    if (ctx->held_count < xxh32_stripe_size) return;
    stripes(ctx->acc, ctx->held, 1);
    ctx->held_count = 0;
  }
  const std::size_t whole = inlen / xxh32_stripe_size;
  if (whole != 0) {
    stripes(ctx->acc, p, whole);
    p += whole * xxh32_stripe_size;
    inlen -= whole * xxh32_stripe_size;
  }
  std::memcpy(ctx->held, p, inlen);
  ctx->held_count = static_cast<std::uint32_t>(inlen);
}

void xxh32_final(const xxh32_ctx* ctx, unsigned char digest[4]) {
  std::uint32_t acc = ctx->total >= xxh32_stripe_size
                          ? rotl(ctx->acc[0], 1) + rotl(ctx->acc[1], 7) + rotl(ctx->acc[2], 12) +
                                rotl(ctx->acc[3], 18)
                          : seed + prime5;
  // The length enters modulo 2^32.
  acc += static_cast<std::uint32_t>(ctx->total);
  // The bytes after the last stripe: 4-byte lanes, then single bytes.
  const std::uint8_t* p = ctx->held;
  std::size_t left = ctx->held_count;
  for (; left >= 4; left -= 4, p += 4) acc = rotl(acc + load_le32(p) * prime3, 17) * prime4;
  for (; left != 0; --left, ++p) acc = rotl(acc + *p * prime5, 11) * prime1;
  // The avalanche.
  acc ^= acc >> 15;
  acc *= prime2;
  acc ^= acc >> 13;
  acc *= prime3;
  acc ^= acc >> 16;
  for (int i = 0; i < 4; ++i) digest[i] = static_cast<unsigned char>(acc >> (24 - 8 * i));
}
