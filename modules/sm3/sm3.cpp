// SM3 (GB/T 32905-2016). The compression function is one chain of 64
// dependent rounds; its speed is the latency of the path from E to the next
// E, since the A path is shorter:
//   E + (A <<< 12 + T'), the rotate by 7 (SS1), the add of SS1 to the rest
//   of TT2, and P0 (two rotates side by side, then two XORs).
// The rounds keep the rest off that path:
//   - A <<< 12 and the rotated constant T_j <<< j are added first, and
//     H + W_j and D + W'_j are summed early; settle() stops the compiler from
//     moving any of them behind the round functions;
//   - from round 16 on, GG's two terms (E & F and ~E & G) share no bit, so
//     they are added rather than ORed, side by side with SS1;
//   - the message expansion runs four rounds ahead of its use, off the path.
// That leaves 6 operations on the path in rounds 0 to 15 and 7 from round 16
// on: 432 cycles a block, 6.75 cycles per byte. The rounds also do about 30
// other operations each (with the expansion), which four integer units
// spread over 7 or 8 cycles, so the two limits lie close together.
#include "sm3.hpp"

#include "md64_stream.hpp"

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

// The permutations of section 4.4.
SM3_INLINE u32 p0(u32 x) { return x ^ (rol(x, 9) ^ rol(x, 17)); }
SM3_INLINE u32 p1(u32 x) { return x ^ (rol(x, 15) ^ rol(x, 23)); }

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
    tt2 += (s.e & s.f) + (~s.e & s.g);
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

}  // namespace

void sm3_blocks(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count) {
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

namespace {
// GB/T 32905-2016 section 5.2: the length goes into the last block most
// significant byte first.
using stream = md64_stream<sm3_ctx, sm3_blocks, true>;
}  // namespace

void sm3_init(sm3_ctx* ctx) {
  // The initial value IV of section 4.1.
  static constexpr u32 iv[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                                0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};
  std::memcpy(ctx->h, iv, sizeof ctx->h);
  ctx->count = 0;
}

void sm3_update(sm3_ctx* ctx, const void* in, std::size_t length) {
  stream::update(ctx, in, length);
}

void sm3_final(sm3_ctx* ctx, std::uint8_t digest[32]) {
  stream::finish(ctx);
  // Each word most significant byte first.
  for (int i = 0; i < 32; ++i)
    digest[i] = static_cast<std::uint8_t>(ctx->h[i / 4] >> (8 * (3 - i % 4)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}
