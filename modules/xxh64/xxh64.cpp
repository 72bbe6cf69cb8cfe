// XXH64 (the xxHash algorithm document, its XXH64 section), seed 0.
#include "xxh64.hpp"

#include "byte_order.hpp"

#include <cstring>

namespace {

// The five primes of the document.
constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4F;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63;
constexpr std::uint64_t prime5 = 0x27D4EB2F165667C5;

constexpr std::uint64_t seed = 0;

// Valid for n from 1 to 63 only: with 0 the right shift would be by 64, which is undefined. The
// calls here pass constants within that range.
inline std::uint64_t rotl(std::uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

inline std::uint64_t xxh_round(std::uint64_t acc, std::uint64_t lane) {
  return rotl(acc + lane * prime2, 31) * prime1;
}

// Folds one stripe accumulator into the result, first passing it through a round that starts from
// zero. Because each call multiplies and adds, the order of the merges affects the digest.
inline std::uint64_t merge(std::uint64_t acc, std::uint64_t lane_acc) {
  return (acc ^ xxh_round(0, lane_acc)) * prime1 + prime4;
}

// Whole stripes: the accumulators stay in registers from one stripe to the
// next; the four chains are independent, so they run side by side.
void stripes(std::uint64_t acc[4], const std::uint8_t* p, std::size_t count) {
  std::uint64_t a0 = acc[0], a1 = acc[1], a2 = acc[2], a3 = acc[3];
  for (; count != 0; --count, p += xxh64_stripe_size) {
    a0 = xxh_round(a0, load_le64(p));
    a1 = xxh_round(a1, load_le64(p + 8));
    a2 = xxh_round(a2, load_le64(p + 16));
    a3 = xxh_round(a3, load_le64(p + 24));
  }
  acc[0] = a0;
  acc[1] = a1;
  acc[2] = a2;
  acc[3] = a3;
}

}  // namespace

void xxh64_init(xxh64_ctx* ctx) {
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
  ctx->acc[0] = seed + prime1 + prime2;
  ctx->acc[1] = seed + prime2;
  ctx->acc[2] = seed;
  // Unsigned wraparound is intended: with seed 0 this is 2^64 - prime1.
  ctx->acc[3] = seed - prime1;
}

void xxh64_update(xxh64_ctx* ctx, const void* in, std::size_t inlen) {
  // Leaves before the pointer is used, so a null `in` with length 0 never reaches memcpy.
  if (inlen == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(in);
  ctx->total += inlen;
  if (ctx->held_count != 0) {
    // Tops up a partial stripe first. With 20 bytes held and 50 arriving, n is 12; that completes
    // a stripe, and the other 38 bytes give one whole stripe and 6 bytes to hold.
    std::size_t n = xxh64_stripe_size - ctx->held_count;
    if (n > inlen) n = inlen;
    std::memcpy(ctx->held + ctx->held_count, p, n);
    ctx->held_count += static_cast<std::uint32_t>(n);
    p += n;
    inlen -= n;
    // The input is used up here. Going on would reach the final copy, which resets held_count to 0
    // and so loses the held bytes.
    if (ctx->held_count < xxh64_stripe_size) return;
    stripes(ctx->acc, ctx->held, 1);
    ctx->held_count = 0;
  }
  const std::size_t whole = inlen / xxh64_stripe_size;
  if (whole != 0) {
    stripes(ctx->acc, p, whole);
    p += whole * xxh64_stripe_size;
    inlen -= whole * xxh64_stripe_size;
  }
  // Nothing is held at this point and inlen is below 32, so the tail fits from the start of the
  // buffer.
  std::memcpy(ctx->held, p, inlen);
  ctx->held_count = static_cast<std::uint32_t>(inlen);
}

void xxh64_final(const xxh64_ctx* ctx, unsigned char digest[8]) {
  std::uint64_t acc;
  // Tests total, not held_count, which is 0 again after exactly 32 bytes.
  if (ctx->total >= xxh64_stripe_size) {
    acc = rotl(ctx->acc[0], 1) + rotl(ctx->acc[1], 7) + rotl(ctx->acc[2], 12) +
          rotl(ctx->acc[3], 18);
    for (int i = 0; i < 4; ++i) acc = merge(acc, ctx->acc[i]);
  } else {
    acc = seed + prime5;
  }
  acc += ctx->total;
  // The bytes after the last stripe: 8-byte lanes, then one 4-byte lane,
  // then single bytes.
  const std::uint8_t* p = ctx->held;
  std::size_t left = ctx->held_count;
  // At most 31 bytes are held: 31 goes as three 8-byte lanes, one 4-byte lane and three single
  // bytes.
  for (; left >= 8; left -= 8, p += 8) acc = rotl(acc ^ xxh_round(0, load_le64(p)), 27) * prime1 + prime4;
  if (left >= 4) {
    acc = rotl(acc ^ (std::uint64_t{load_le32(p)} * prime1), 23) * prime2 + prime3;
    left -= 4;
    p += 4;
  }
  for (; left != 0; --left, ++p) acc = rotl(acc ^ (*p * prime5), 11) * prime1;
  // The avalanche.
  acc ^= acc >> 33;
  acc *= prime2;
  acc ^= acc >> 29;
  acc *= prime3;
  acc ^= acc >> 32;
  // Shifts run from 56 down to 0, giving the same byte order on any host.
  for (int i = 0; i < 8; ++i) digest[i] = static_cast<unsigned char>(acc >> (56 - 8 * i));
}
