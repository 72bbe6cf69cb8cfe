// The SHA-1 block step on the Armv8-A cryptographic extension. This file
// alone is compiled with -march=armv8-a+crypto; nothing here runs unless
// its NEEDS in CMakeLists.txt held at load (HWCAP_SHA1). It uses nothing inline
// from other headers but the intrinsics, so that no copy of a shared inline
// function compiled for these instructions can be chosen by the linker for
// the portable code.
//
// The working words A..D stay in one register, A in lane 0, as the chaining
// words lie in memory; E is a scalar. In the terms of the Arm Architecture
// Reference Manual:
//   SHA1C/SHA1P/SHA1M  four steps of FIPS 180-4 section 6.1.2 step 3 with
//              Ch, Parity or Maj, given E and W(t)+K .. W(t+3)+K in lanes 0-3;
//   SHA1H      ROTL^30, which gives the E of the next four steps from the A
//              before these four;
//   SHA1SU0/SHA1SU1  schedule words W(t) for t >= 16, four at a time.
#include "sha1.hpp"

#include <arm_neon.h>

#include <utility>

namespace {

struct lanes {
  uint32x4_t abcd;
  std::uint32_t e;
  uint32x4_t w[4];  // a window of 16 schedule words, four per register
};

// FIPS 180-4 section 4.2.1, one constant for each twenty steps.
constexpr std::uint32_t constants[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};

// Steps 4G to 4G+3; then the window slot G % 4, which held W(4G..4G+3),
// becomes W(4G+16..4G+19) while those are still to come.
template <int G>
inline void four_steps(lanes& s) {
  constexpr int slot = G % 4;
  const uint32x4_t wk = vaddq_u32(s.w[slot], vdupq_n_u32(constants[G / 5]));
  const std::uint32_t e_next = vsha1h_u32(vgetq_lane_u32(s.abcd, 0));
  if constexpr (G / 5 == 0)
    s.abcd = vsha1cq_u32(s.abcd, s.e, wk);
  else if constexpr (G / 5 == 2)
    s.abcd = vsha1mq_u32(s.abcd, s.e, wk);
  else
    s.abcd = vsha1pq_u32(s.abcd, s.e, wk);
  s.e = e_next;
  if constexpr (G < 16)
    s.w[slot] = vsha1su1q_u32(vsha1su0q_u32(s.w[slot], s.w[(G + 1) % 4], s.w[(G + 2) % 4]),
                              s.w[(G + 3) % 4]);
}

template <int... G>
inline void eighty_steps(lanes& s, std::integer_sequence<int, G...>) {
  (four_steps<G>(s), ...);
}

}  // namespace

void sha1_blocks_armv8(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t count) {
  uint32x4_t abcd = vld1q_u32(state);
  std::uint32_t e = state[4];
  for (; count > 0; --count, blocks += 64) {
    lanes s;
    s.abcd = abcd;
    s.e = e;
    // Message words are big-endian.
    for (int i = 0; i < 4; ++i) s.w[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 16 * i)));
    eighty_steps(s, std::make_integer_sequence<int, 20>{});
    abcd = vaddq_u32(abcd, s.abcd);
    e += s.e;
  }
  vst1q_u32(state, abcd);
  state[4] = e;
}
