// XXH3-64 and XXH3-128 (the xxHash algorithm document, XXH3 sections): the short
// and medium input paths, the buffering and stripe counting of the long
// input path, its last stripe and final merge. The accumulate and scramble
// steps are chosen at load (see the header). Seed 0 throughout: every term
// the document adds or subtracts a seed in vanishes.
#include "xxh3.hpp"

#include "cpu_features.hpp"
#include "xxh3_block_steps.hpp"
#include "byte_order.hpp"
#include "xxh3_constants.hpp"

#include <cstring>

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// The whole 128-bit product of two 64-bit words, as its low and high words.
struct wide_product {
  u64 low, high;
};
wide_product multiply_wide(u64 a, u64 b) {
#if defined(__SIZEOF_INT128__)
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<u64>(product), static_cast<u64>(product >> 64)};
#else
  // 32-bit targets have no 128-bit type: four 32 x 32-bit products. The
  // middle sum stays below 2^64 (at most (2^32 - 1)^2 + 2 (2^32 - 1)).
  const u64 a_low = a & 0xFFFFFFFF, a_high = a >> 32;
  const u64 b_low = b & 0xFFFFFFFF, b_high = b >> 32;
  const u64 low_low = a_low * b_low, high_low = a_high * b_low;
  const u64 middle = (low_low >> 32) + (high_low & 0xFFFFFFFF) + a_low * b_high;
  return {(middle << 32) | (low_low & 0xFFFFFFFF),
          a_high * b_high + (high_low >> 32) + (middle >> 32)};
#endif
}

struct xxh3_128_value {
  u64 low, high;
};

const std::uint8_t* const secret = xxh3_default_secret;
constexpr std::size_t secret_size = sizeof xxh3_default_secret;

u64 rotl64(u64 x, int n) { return (x << n) | (x >> (64 - n)); }
u32 rotl32(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

u64 fold64(u64 a, u64 b) {
  const wide_product product = multiply_wide(a, b);
  return product.low ^ product.high;
}

u64 avalanche(u64 x) {
  x ^= x >> 37;
  x *= xxh3_prime_mx1;
  return x ^ (x >> 32);
}

u64 avalanche_xxh64(u64 x) {
  x ^= x >> 33;
  x *= xxh_prime64_2;
  x ^= x >> 29;
  x *= xxh_prime64_3;
  return x ^ (x >> 32);
}

// mixStep: 16 message bytes against 16 secret bytes.
u64 mix16(const std::uint8_t* data, std::size_t secret_offset) {
  return fold64(load_le64(data) ^ load_le64(secret + secret_offset),
                load_le64(data + 8) ^ load_le64(secret + secret_offset + 8));
}

// mixTwoChunks of XXH3-128, on its two accumulators.
void mix32(u64 acc[2], const std::uint8_t* d1, const std::uint8_t* d2, std::size_t secret_offset) {
  acc[0] += mix16(d1, secret_offset);
  acc[1] += mix16(d2, secret_offset + 16);
  acc[0] ^= load_le64(d2) + load_le64(d2 + 8);
  acc[1] ^= load_le64(d1) + load_le64(d1 + 8);
}

u32 combined_1to3(const std::uint8_t* p, std::size_t len) {
  return static_cast<u32>(p[len - 1]) | static_cast<u32>(len << 8) |
         (static_cast<u32>(p[0]) << 16) | (static_cast<u32>(p[len >> 1]) << 24);
}

u64 short_64(const std::uint8_t* p, std::size_t len) {
  if (len == 0) return avalanche_xxh64(load_le64(secret + 56) ^ load_le64(secret + 64));
  if (len <= 3) {
    const u64 value = static_cast<u64>(load_le32(secret) ^ load_le32(secret + 4));
    return avalanche_xxh64(value ^ combined_1to3(p, len));
  }
  if (len <= 8) {
    const u64 combined = load_le32(p + len - 4) | (static_cast<u64>(load_le32(p)) << 32);
    u64 value = (load_le64(secret + 8) ^ load_le64(secret + 16)) ^ combined;
    value ^= rotl64(value, 49) ^ rotl64(value, 24);
    value *= xxh3_prime_mx2;
    value ^= (value >> 35) + len;
    value *= xxh3_prime_mx2;
    return value ^ (value >> 28);
  }
  const u64 low = (load_le64(secret + 24) ^ load_le64(secret + 32)) ^ load_le64(p);
  const u64 high = (load_le64(secret + 40) ^ load_le64(secret + 48)) ^ load_le64(p + len - 8);
  return avalanche(len + __builtin_bswap64(low) + high + fold64(low, high));
}

xxh3_128_value short_128(const std::uint8_t* p, std::size_t len) {
  if (len == 0)
    return {avalanche_xxh64(load_le64(secret + 64) ^ load_le64(secret + 72)),
            avalanche_xxh64(load_le64(secret + 80) ^ load_le64(secret + 88))};
  if (len <= 3) {
    const u32 combined = combined_1to3(p, len);
    const u64 low = static_cast<u64>(load_le32(secret) ^ load_le32(secret + 4)) ^ combined;
    const u64 high = static_cast<u64>(load_le32(secret + 8) ^ load_le32(secret + 12)) ^
                     rotl32(__builtin_bswap32(combined), 13);
    return {avalanche_xxh64(low), avalanche_xxh64(high)};
  }
  if (len <= 8) {
    const u64 combined = load_le32(p) | (static_cast<u64>(load_le32(p + len - 4)) << 32);
    const u64 value = (load_le64(secret + 16) ^ load_le64(secret + 24)) ^ combined;
    const wide_product product = multiply_wide(value, xxh_prime64_1 + (static_cast<u64>(len) << 2));
    u64 high = product.high;
    u64 low = product.low;
    high += low << 1;
    low ^= high >> 3;
    low ^= low >> 35;
    low *= xxh3_prime_mx2;
    low ^= low >> 28;
    return {low, avalanche(high)};
  }
  const u64 first = load_le64(p), last = load_le64(p + len - 8);
  const u64 val1 = (load_le64(secret + 32) ^ load_le64(secret + 40)) ^ first ^ last;
  const u64 val2 = (load_le64(secret + 48) ^ load_le64(secret + 56)) ^ last;
  const wide_product product = multiply_wide(val1, xxh_prime64_1);
  u64 low = product.low + (static_cast<u64>(len - 1) << 54);
  u64 high = product.high + (val2 & 0xFFFFFFFF00000000) +
             (val2 & 0xFFFFFFFF) * xxh_prime32_2;
  low ^= __builtin_bswap64(high);
  const wide_product product2 = multiply_wide(low, xxh_prime64_2);
  low = product2.low;
  high = product2.high + high * xxh_prime64_2;
  return {avalanche(low), avalanche(high)};
}

u64 medium_64(const std::uint8_t* p, std::size_t len) {
  u64 acc = len * xxh_prime64_1;
  if (len <= 128) {
    // Pairs of 16-byte chunks from both ends, the innermost pair first.
    for (std::size_t i = ((len - 1) >> 5) + 1; i-- > 0;) {
      acc += mix16(p + 16 * i, 32 * i);
      acc += mix16(p + len - 16 * i - 16, 32 * i + 16);
    }
    return avalanche(acc);
  }
  for (std::size_t i = 0; i < 8; ++i) acc += mix16(p + 16 * i, 16 * i);
  acc = avalanche(acc);
  for (std::size_t i = 8; i < len / 16; ++i) acc += mix16(p + 16 * i, 16 * (i - 8) + 3);
  acc += mix16(p + len - 16, 119);
  return avalanche(acc);
}

xxh3_128_value finish_medium_128(const u64 acc[2], std::size_t len) {
  const u64 low = acc[0] + acc[1];
  const u64 high = acc[0] * xxh_prime64_1 + acc[1] * xxh_prime64_4 + len * xxh_prime64_2;
  return {avalanche(low), 0 - avalanche(high)};
}

xxh3_128_value medium_128(const std::uint8_t* p, std::size_t len) {
  u64 acc[2] = {len * xxh_prime64_1, 0};
  if (len <= 128) {
    for (std::size_t i = ((len - 1) >> 5) + 1; i-- > 0;)
      mix32(acc, p + 16 * i, p + len - 16 * i - 16, 32 * i);
    return finish_medium_128(acc, len);
  }
  for (std::size_t i = 0; i < 4; ++i) mix32(acc, p + 32 * i, p + 32 * i + 16, 32 * i);
  acc[0] = avalanche(acc[0]);
  acc[1] = avalanche(acc[1]);
  for (std::size_t i = 4; i < len / 32; ++i)
    mix32(acc, p + 32 * i, p + 32 * i + 16, 32 * (i - 4) + 3);
  // The last 32 bytes, their halves swapped.
  mix32(acc, p + len - 16, p + len - 32, 103);
  return finish_medium_128(acc, len);
}

// Accumulates `count` stripes of which none is the message's last, with a
// scramble after each sixteenth stripe of a block.
void consume_stripes(xxh3_ctx* ctx, const std::uint8_t* stripes, std::size_t count) {
  while (count > 0) {
    std::size_t n = xxh3_stripes_per_block - ctx->stripes_in_block;
    if (n > count) n = count;
    xxh3_stripe_step.accumulate(ctx->acc, stripes, secret + 8 * ctx->stripes_in_block, n);
    stripes += n * xxh3_stripe_size;
    count -= n;
    ctx->stripes_in_block += static_cast<std::uint32_t>(n);
    if (ctx->stripes_in_block == xxh3_stripes_per_block) {
      xxh3_stripe_step.scramble(ctx->acc, secret + secret_size - 64);
      ctx->stripes_in_block = 0;
    }
  }
}

// finalMerge over the accumulators.
u64 merge(const u64 acc[8], u64 start, std::size_t secret_offset) {
  u64 result = start;
  for (std::size_t i = 0; i < 8; i += 2)
    result += fold64(acc[i] ^ load_le64(secret + secret_offset + 8 * i),
                     acc[i + 1] ^ load_le64(secret + secret_offset + 8 * i + 8));
  return avalanche(result);
}

// The accumulators of a message of more than 240 bytes once its held bytes
// and its last stripe are taken in. The context stays as it was.
void finish_long(const xxh3_ctx* ctx, u64 acc[8]) {
  xxh3_ctx last = *ctx;
  const std::uint8_t* tail = last.held + xxh3_stripe_size;
  consume_stripes(&last, tail, (last.held_count - 1) / xxh3_stripe_size);
  // The last stripe ends with the last byte; where fewer than 64 bytes are
  // held it reaches back into the stripe kept in front of them.
  xxh3_stripe_step.accumulate(last.acc, tail + last.held_count - xxh3_stripe_size,
                              secret + secret_size - xxh3_stripe_size - 7, 1);
  std::memcpy(acc, last.acc, sizeof last.acc);
}

void put_be64(unsigned char* out, u64 x) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<unsigned char>(x);
    x >>= 8;
  }
}

}  // namespace

xxh3_stripe_steps xxh3_stripe_step =
    hashrun_cpu::preferred_step(xxh3_block_steps, hashrun_cpu::cpu(), xxh3_steps_portable);

void xxh3_init(xxh3_ctx* ctx) {
  std::memcpy(ctx->acc, xxh3_initial_acc, sizeof ctx->acc);
  ctx->total = 0;
  ctx->held_count = 0;
  ctx->stripes_in_block = 0;
}

void xxh3_update(xxh3_ctx* ctx, const void* in, std::size_t inlen) {
  if (inlen == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  std::uint8_t* held = ctx->held + xxh3_stripe_size;
  ctx->total += inlen;
  if (ctx->held_count + inlen <= xxh3_held_size) {
    std::memcpy(held + ctx->held_count, bytes, inlen);
    ctx->held_count += static_cast<std::uint32_t>(inlen);
    return;
  }
  // More than 256 bytes: every held stripe has a byte after it. Complete the
  // held stripe that is part filled, and accumulate all held stripes.
  if (ctx->held_count != 0) {
    std::size_t fill = (xxh3_stripe_size - ctx->held_count % xxh3_stripe_size) % xxh3_stripe_size;
    std::memcpy(held + ctx->held_count, bytes, fill);
    bytes += fill;
    inlen -= fill;
    const std::size_t stripes = (ctx->held_count + fill) / xxh3_stripe_size;
    consume_stripes(ctx, held, stripes);
    std::memcpy(ctx->held, held + (stripes - 1) * xxh3_stripe_size, xxh3_stripe_size);
    ctx->held_count = 0;
  }
  // The input's own stripes, all but the one that holds its last byte,
  // straight from the caller's buffer.
  const std::size_t stripes = (inlen - 1) / xxh3_stripe_size;
  if (stripes > 0) {
    consume_stripes(ctx, bytes, stripes);
    std::memcpy(ctx->held, bytes + (stripes - 1) * xxh3_stripe_size, xxh3_stripe_size);
    bytes += stripes * xxh3_stripe_size;
    inlen -= stripes * xxh3_stripe_size;
  }
  std::memcpy(held, bytes, inlen);
  ctx->held_count = static_cast<std::uint32_t>(inlen);
}

void xxh3_64_final(const xxh3_ctx* ctx, unsigned char digest[8]) {
  const std::uint8_t* held = ctx->held + xxh3_stripe_size;
  u64 value;
  if (ctx->total <= 16) {
    value = short_64(held, ctx->held_count);
  } else if (ctx->total <= 240) {
    value = medium_64(held, ctx->held_count);
  } else {
    u64 acc[8];
    finish_long(ctx, acc);
    value = merge(acc, ctx->total * xxh_prime64_1, 11);
  }
  put_be64(digest, value);
}

void xxh3_128_final(const xxh3_ctx* ctx, unsigned char digest[16]) {
  const std::uint8_t* held = ctx->held + xxh3_stripe_size;
  xxh3_128_value value;
  if (ctx->total <= 16) {
    value = short_128(held, ctx->held_count);
  } else if (ctx->total <= 240) {
    value = medium_128(held, ctx->held_count);
  } else {
    u64 acc[8];
    finish_long(ctx, acc);
    value = {merge(acc, ctx->total * xxh_prime64_1, 11),
             merge(acc, ~(ctx->total * xxh_prime64_2), secret_size - 64 - 11)};
  }
  put_be64(digest, value.high);
  put_be64(digest + 8, value.low);
}
