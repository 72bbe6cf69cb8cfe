// The SM3 compression function CF of GB/T 32905-2016 section 5.3, included
// by sm3_portable.cpp and sm3_bmi2.cpp alone: each compiles it with its own
// flags, so everything here has internal linkage and no copy compiled for
// one instruction set can stand in for another's.
//
// The rounds form one chain: the path from E to the next round's E is
// E + ((A <<< 12) + T'), the rotation by 7 (SS1), the add of SS1 to the rest
// of TT2, and P0 (two rotations side by side, then two XORs). The rounds
// keep everything else off that path:
//   - A <<< 12 and the rotated constant T_j <<< j are added first, and
//     H + W_j and D + W'_j are summed early; settle() stops the compiler
//     from moving any of them behind the round functions;
//   - GG is written G ^ (E & (F ^ G)), with F ^ G ready before E;
//   - the message expansion runs four rounds ahead of its use.
// That leaves 6 operations on the path in rounds 0 to 15 and 7 from round
// 16 on, 6.75 cycles per byte. But a round with its share of the expansion
// is also some 45 instructions, register copies included, and a processor
// that issues six a cycle needs 7.5 cycles for them: the instruction count
// is the tighter limit, and the forms here are the shortest found (P1 as
// X ^ ((X ^ (X <<< 8)) <<< 15), the XOR form of GG).
#pragma once

#include "sm3.hpp"

#include <cstring>
#include <utility>

namespace {

using u32 = std::uint32_t;

// Every round is inlined into the block loop, so that the rotated constants
// are immediate operands and the working words stay in registers.
#if defined(__GNUC__)
#define SM3_INLINE inline __attribute__((always_inline))
#else
#define SM3_INLINE inline
#endif

SM3_INLINE constexpr u32 rol(u32 x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// Marks `v` as computed at this point, so that the compiler does not
// re-associate it with what follows.
SM3_INLINE void settle(u32& v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#else
  (void)v;
#endif
}

SM3_INLINE u32 load_be32(const std::uint8_t* p) {
  return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | u32{p[3]};
}

// The permutations of section 4.4; P1(X) = X ^ (X <<< 15) ^ (X <<< 23) is
// written with the rotation by 15 taken once over X ^ (X <<< 8).
SM3_INLINE u32 p0(u32 x) { return x ^ (rol(x, 9) ^ rol(x, 17)); }
SM3_INLINE u32 p1(u32 x) { return x ^ rol(x ^ rol(x, 8), 15); }

struct state {
  u32 a, b, c, d, e, f, g, h;
};

// Section 5.3.2: word J of the expanded message, for J from 16 to 67.
template <int J>
SM3_INLINE void expand(u32 (&w)[68]) {
  if constexpr (J >= 16 && J < 68)
    w[J] = p1(w[J - 16] ^ w[J - 9] ^ rol(w[J - 3], 15)) ^ rol(w[J - 13], 7) ^ w[J - 6];
}

// Round J of section 5.3.3, with W'_J = W_J ^ W_(J+4).
template <int J>
SM3_INLINE void round(state& s, u32 (&w)[68]) {
  expand<J + 4>(w);
  // The constant T_J (section 4.2) rotated by J mod 32.
  constexpr u32 k = rol(J < 16 ? 0x79CC4519 : 0x7A879D8A, J % 32);
  u32 a12 = rol(s.a, 12);
  u32 early = a12 + k;
  u32 tt1 = s.d + (w[J] ^ w[J + 4]);
  u32 tt2 = s.h + w[J];
  settle(early);
  settle(tt1);
  settle(tt2);
  const u32 ss1 = rol(s.e + early, 7);
  const u32 ss2 = ss1 ^ a12;
  if constexpr (J < 16) {
    // FF and GG are X ^ Y ^ Z.
    u32 bc = s.b ^ s.c, fg = s.f ^ s.g;
    settle(bc);
    settle(fg);
    tt1 += (s.a ^ bc) + ss2;
    tt2 += (s.e ^ fg) + ss1;
  } else {
    // FF is the majority, GG the choice of F or G by E.
    tt1 += ((s.a & (s.b | s.c)) | (s.b & s.c)) + ss2;
    tt2 += s.g ^ (s.e & (s.f ^ s.g));
    tt2 += ss1;
  }
  s.d = s.c;
  s.c = rol(s.b, 9);
  s.b = s.a;
  s.a = tt1;
  s.h = s.g;
  s.g = rol(s.f, 19);
  s.f = s.e;
  s.e = p0(tt2);
}

template <int... J>
SM3_INLINE void all_rounds(state& s, u32 (&w)[68], std::integer_sequence<int, J...>) {
  (round<J>(s, w), ...);
}

// CF on `count` consecutive blocks, the chaining value kept in registers
// from one block to the next.
SM3_INLINE void sm3_blocks_body(std::uint32_t h[8], const std::uint8_t* blocks,
                                std::size_t count) {
  state v{h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]};
  for (; count != 0; --count, blocks += 64) {
    u32 w[68];
    // Words 0 to 15 most significant byte first; the rounds expand the rest.
    for (int i = 0; i < 16; ++i) w[i] = load_be32(blocks + 4 * i);
    state s = v;
    all_rounds(s, w, std::make_integer_sequence<int, 64>{});
    // V(i+1) = ABCDEFGH ^ V(i).
    v.a ^= s.a;
    v.b ^= s.b;
    v.c ^= s.c;
    v.d ^= s.d;
    v.e ^= s.e;
    v.f ^= s.f;
    v.g ^= s.g;
    v.h ^= s.h;
  }
  h[0] = v.a;
  h[1] = v.b;
  h[2] = v.c;
  h[3] = v.d;
  h[4] = v.e;
  h[5] = v.f;
  h[6] = v.g;
  h[7] = v.h;
}

}  // namespace
