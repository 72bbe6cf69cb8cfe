// The RIPEMD-160 compression function, included by ripemd160_portable.cpp
// and ripemd160_bmi1.cpp alone: each compiles it with its own flags, so
// everything here has internal linkage and no copy compiled for one
// instruction set can stand in for another's.
//
// Two lines of 80 steps each over the same block, combined at
// the end. Each line is one chain of dependent steps, and the two lines are
// independent of each other, so the block function interleaves them step by
// step and the processor runs the two chains side by side; the time is then
// the latency of one line. On one line the new word B waits for the previous
// one through the round function, an add, the rotate and the add of E.
// The steps keep that path short:
//   - A, the message word and the constant are added first, while B is still
//     being computed; settle() stops the compiler from moving them back behind
//     the round function;
//   - each round function is written so that B enters it last, with the
//     terms without B (C ^ D, ~C, C | ~D) ready beforehand; in f4 the term
//     C & ~D has no bit in common with B & D, so it joins the early sum and
//     leaves one AND on the path.
// That leaves 4 operations on the path in the rounds with f1, f4 and f5 and
// 5 in those with f2 and f3. The other operations of the two lines occupy
// the integer units for about as long as the chains take, so each one saved
// there counts too (docs/performance.md, "RIPEMD-160").
#pragma once

#include "ripemd160.hpp"

#include <cstring>
#include <utility>

namespace {

using u32 = std::uint32_t;

// Every step is inlined into the block loop, so that the message word
// selections, shifts and constants are immediate operands and the ten
// working words stay in registers.
#if defined(__GNUC__)
#define RIPEMD160_INLINE inline __attribute__((always_inline))
#else
#define RIPEMD160_INLINE inline
#endif

RIPEMD160_INLINE u32 rol(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

// Marks `v` as computed at this point, so that the compiler neither
// re-associates it with what follows nor folds it into a later expression.
RIPEMD160_INLINE void settle(u32& v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#else
  (void)v;
#endif
}

RIPEMD160_INLINE u32 load_le32(const std::uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  u32 x;
  std::memcpy(&x, p, sizeof x);
  return x;
#else
  return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24;
#endif
}

// The selection of message words r(j) and r'(j), and the rotations s(j) and
// s'(j), of the paper's section 3.
constexpr std::uint8_t left_word[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,
    3, 10, 14, 4, 9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2,
    4, 0, 5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
constexpr std::uint8_t right_word[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
    12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
constexpr std::uint8_t left_shift[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
    9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr std::uint8_t right_shift[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
    8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

// The added constants K(j) and K'(j), one per round of 16 steps.
constexpr u32 left_constant[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
constexpr u32 right_constant[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// One step with round function f(F) (1 to 5, numbered as in the paper):
//   T = rol_s(A + f(B, C, D) + X + K) + E; A = E; E = D; D = rol_10(C);
//   C = B; B = T.
// The five f, with B written last:
//   f1 = B ^ C ^ D            = B ^ (C ^ D)
//   f2 = (B & C) | (~B & D)   = D ^ (B & (C ^ D))
//   f3 = (B | ~C) ^ D
//   f4 = (B & D) | (C & ~D)   = (B & D) + (C & ~D)
//   f5 = B ^ (C | ~D)
template <int F, int S, u32 K>
RIPEMD160_INLINE void step(u32& a, u32& b, u32& c, u32& d, u32& e, u32 x) {
#if defined(__BMI__)
  // With ANDN, f3 and f5 are taken as complements, t + ~y = (t - 1) - y:
  //   (B | ~C) ^ D = ~((~B & C) ^ D) and B ^ (C | ~D) = ~(B ^ (~C & D)),
  // one instruction fewer each, B still entering last.
  constexpr bool complement = F == 3 || F == 5;
#else
  constexpr bool complement = false;
#endif
  constexpr u32 k = complement ? K - 1 : K;
  u32 t = a + x;
  if constexpr (k != 0) t += k;
  if constexpr (F == 4) t += c & ~d;
  settle(t);
  if constexpr (F == 1) {
    u32 cd = c ^ d;
    settle(cd);
    t += b ^ cd;
  } else if constexpr (F == 2) {
    u32 cd = c ^ d;
    settle(cd);
    t += d ^ (b & cd);
  } else if constexpr (F == 3 && complement) {
    t -= (~b & c) ^ d;
  } else if constexpr (F == 3) {
    u32 not_c = ~c;
    settle(not_c);
    t += (b | not_c) ^ d;
  } else if constexpr (F == 4) {
    t += b & d;
  } else if constexpr (complement) {
    u32 not_c_and_d = ~c & d;
    settle(not_c_and_d);
    t -= b ^ not_c_and_d;
  } else {
    u32 c_or_not_d = c | ~d;
    settle(c_or_not_d);
    t += b ^ c_or_not_d;
  }
  t = rol(t, S) + e;
  a = e;
  e = d;
  d = rol(c, 10);
  c = b;
  b = t;
}

struct line {
  u32 a, b, c, d, e;
};

// Step j of both lines: the left line runs f1 to f5 round by round, the
// right line f5 to f1.
template <std::size_t J>
RIPEMD160_INLINE void step_pair(line& l, line& r, const std::uint8_t* block) {
  constexpr int round = J / 16;
  step<round + 1, left_shift[J], left_constant[round]>(l.a, l.b, l.c, l.d, l.e,
                                                       load_le32(block + 4 * left_word[J]));
  step<5 - round, right_shift[J], right_constant[round]>(r.a, r.b, r.c, r.d, r.e,
                                                         load_le32(block + 4 * right_word[J]));
}

template <std::size_t... J>
RIPEMD160_INLINE void all_steps(line& l, line& r, const std::uint8_t* block,
                                std::index_sequence<J...>) {
  (step_pair<J>(l, r, block), ...);
}

// The compression function on `count` consecutive blocks, the chaining
// words kept in registers from one block to the next.
RIPEMD160_INLINE void ripemd160_blocks_body(std::uint32_t h[5], const std::uint8_t* blocks,
                                            std::size_t count) {
  u32 h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4];
  for (; count != 0; --count, blocks += 64) {
    line l{h0, h1, h2, h3, h4};
    line r = l;
    all_steps(l, r, blocks, std::make_index_sequence<80>{});
    // The paper's combination of the two lines with the chaining words.
    const u32 t = h1 + l.c + r.d;
    h1 = h2 + l.d + r.e;
    h2 = h3 + l.e + r.a;
    h3 = h4 + l.a + r.b;
    h4 = h0 + l.b + r.c;
    h0 = t;
  }
  h[0] = h0;
  h[1] = h1;
  h[2] = h2;
  h[3] = h3;
  h[4] = h4;
}

}  // namespace
