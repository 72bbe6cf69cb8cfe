// MD4 (RFC 1320): the block step, written out step by step, and the
// message side shared with RIPEMD-160 and SM3 (md64_stream.hpp). MD4 is a
// chain of dependent additions like MD5, with fewer steps; there is no
// instruction-set extension that shortens that chain, so one portable
// step serves every processor.
#include "md4.hpp"

#include "byte_order.hpp"
#include "md64_stream.hpp"

#include <cstring>

namespace {

inline std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The round constants of RFC 1320 section 3.4: the square roots of 2 and 3
// as 2.30 fixed-point numbers.
constexpr std::uint32_t round2_constant = 0x5A827999;
constexpr std::uint32_t round3_constant = 0x6ED9EBA1;

// Round 3 takes the words 0, 8, 4, 12, then 2, 10, 6, 14, 1, ... and 3, ...
constexpr int round3_start[4] = {0, 2, 1, 3};

// Marks `v` as computed at this point, so that the compiler keeps the sum
// of the message word and the constant ahead of the round function rather
// than re-associating it onto the chain. An empty asm statement emits
// nothing and works on every target.
inline void settle(std::uint32_t& v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#else
  (void)v;
#endif
}

// MD4 is one chain of dependent additions: each step waits for the word
// the step before wrote, `b` here. So the message word and the constant go
// into `a` first, while `b` is still being computed, and the round
// functions are written with the part that reads `b` last:
//   F(b,c,d) = bc v (not b)d  = d ^ (b & (c ^ d))
//   G(b,c,d) = bc v bd v cd   = (c & d) + (b & (c ^ d))
//   H(b,c,d) = b ^ c ^ d      = b ^ (c ^ d)
// In G the two terms never share a bit (where c and d differ, c & d is
// 0), so their OR is a sum, and c & d joins the early sum too.
#define MD4_FF(a, b, c, d, k, s) \
  a += x[k];                     \
  settle(a);                     \
  a = rotl(a + ((d) ^ ((b) & ((c) ^ (d)))), s)
#define MD4_GG(a, b, c, d, k, s)              \
  a += x[k] + round2_constant + ((c) & (d));  \
  settle(a);                                  \
  a = rotl(a + ((b) & ((c) ^ (d))), s)
#define MD4_HH(a, b, c, d, k, s) \
  a += x[k] + round3_constant;   \
  settle(a);                     \
  a = rotl(a + ((b) ^ ((c) ^ (d))), s)

}  // namespace

void md4_blocks(std::uint32_t h[4], const std::uint8_t* blocks, std::size_t count) {
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  for (; count != 0; --count, blocks += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load_le32(blocks + 4 * i);
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;
    // Round 1: the words in order.
    for (int k = 0; k < 16; k += 4) {
      MD4_FF(a, b, c, d, k, 3);
      MD4_FF(d, a, b, c, k + 1, 7);
      MD4_FF(c, d, a, b, k + 2, 11);
      MD4_FF(b, c, d, a, k + 3, 19);
    }
    // Round 2: the words by columns of the 4x4 square, 0, 4, 8, 12, 1, ...
    for (int k = 0; k < 4; ++k) {
      MD4_GG(a, b, c, d, k, 3);
      MD4_GG(d, a, b, c, k + 4, 5);
      MD4_GG(c, d, a, b, k + 8, 9);
      MD4_GG(b, c, d, a, k + 12, 13);
    }
    // Round 3: 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15.
    for (int k : round3_start) {
      MD4_HH(a, b, c, d, k, 3);
      MD4_HH(d, a, b, c, k + 8, 9);
      MD4_HH(c, d, a, b, k + 4, 11);
      MD4_HH(b, c, d, a, k + 12, 15);
    }
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  h[0] = a;
  h[1] = b;
  h[2] = c;
  h[3] = d;
}

namespace {
// The length goes into the last block least significant byte first.
using stream = md64_stream<md4_ctx, md4_blocks, false>;
}  // namespace

void md4_init(md4_ctx* ctx) {
  // RFC 1320 section 3.3: words A, B, C, D (the same as MD5's).
  ctx->h[0] = 0x67452301;
  ctx->h[1] = 0xEFCDAB89;
  ctx->h[2] = 0x98BADCFE;
  ctx->h[3] = 0x10325476;
  ctx->count = 0;
}

void md4_update(md4_ctx* ctx, const void* in, std::size_t length) {
  stream::update(ctx, in, length);
}

void md4_final(md4_ctx* ctx, std::uint8_t digest[16]) {
  stream::finish(ctx);
  // Each word least significant byte first (RFC 1320 section 3.5).
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<std::uint8_t>(ctx->h[i / 4] >> (8 * (i % 4)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}
