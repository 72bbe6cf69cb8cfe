// The SHA-256 compression function on the Armv8-A cryptographic extension.
// This file alone is compiled with -march=armv8-a+crypto; it runs only where
// the kernel reports HWCAP_SHA2 (its NEEDS in CMakeLists.txt). It uses nothing
// inline from other headers but the intrinsics and the constant table.
//
// The eight working variables are two registers, A..D and E..H with A and E
// in lane 0, as the chaining words lie in memory. In the terms of the Arm
// Architecture Reference Manual, SHA256H and SHA256H2 run four rounds on
// them, given W(t)+K(t) .. W(t+3)+K(t+3): SHA256H gives the new A..D and
// SHA256H2, from the old A..D, the new E..H. SHA256SU0 and SHA256SU1 build
// four schedule words at a time.
#include "sha256.hpp"
#include "sha256_constants.hpp"

#include <arm_neon.h>

#include <utility>

namespace {

struct lanes {
  uint32x4_t abcd, efgh;
  uint32x4_t w[4];  // a window of 16 schedule words, four per register
};

// Rounds 4G to 4G+3; then the window slot G % 4, which held W(4G..4G+3),
// becomes W(4G+16..4G+19) while those are still to come.
template <int G>
inline void four_rounds(lanes& s) {
  constexpr int slot = G % 4;
  const uint32x4_t wk = vaddq_u32(s.w[slot], vld1q_u32(sha256_round_constants + 4 * G));
  const uint32x4_t abcd = s.abcd;
  s.abcd = vsha256hq_u32(abcd, s.efgh, wk);
  s.efgh = vsha256h2q_u32(s.efgh, abcd, wk);
  if constexpr (G < 12)
    s.w[slot] = vsha256su1q_u32(vsha256su0q_u32(s.w[slot], s.w[(G + 1) % 4]), s.w[(G + 2) % 4],
                                s.w[(G + 3) % 4]);
}

template <int... G>
inline void sixty_four_rounds(lanes& s, std::integer_sequence<int, G...>) {
  (four_rounds<G>(s), ...);
}

}  // namespace

void sha256_blocks_armv8(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  uint32x4_t abcd = vld1q_u32(state);
  uint32x4_t efgh = vld1q_u32(state + 4);
  for (; count != 0; --count, blocks += 64) {
    lanes s;
    s.abcd = abcd;
    s.efgh = efgh;
    // Message words are big-endian.
    for (int i = 0; i < 4; ++i) s.w[i] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(blocks + 16 * i)));
    sixty_four_rounds(s, std::make_integer_sequence<int, 16>{});
    abcd = vaddq_u32(abcd, s.abcd);
    efgh = vaddq_u32(efgh, s.efgh);
  }
  vst1q_u32(state, abcd);
  vst1q_u32(state + 4, efgh);
}
