// The SHA-512 compression function on the Armv8.2-A SHA-512 instructions.
// This file alone is compiled with -march=armv8.2-a+sha3; it runs only where
// the kernel reports HWCAP_SHA512 (its NEEDS in CMakeLists.txt). It uses nothing
// inline from other headers but the intrinsics and the constant table.
//
// The eight working variables are four registers of two words, (A, B),
// (C, D), (E, F), (G, H), the first of each in lane 0, as the chaining words
// lie in memory. In the terms of the Arm Architecture Reference Manual, two
// rounds t and t+1 of FIPS 180-4 section 6.4.2 are:
//   SHA512H   given (D, E), (F, G) and (G + W(t+1) + K(t+1), H + W(t) + K(t)),
//             gives T1 of both rounds, (T1(t+1), T1(t));
//   SHA512H2  given those, (C, D) and (A, B), gives the new (A, B);
// the new (E, F) is (C, D) plus the two T1, and the new (C, D) and (G, H)
// are the old (A, B) and (E, F). So each two rounds the four registers
// change roles and no value moves. SHA512SU0 and SHA512SU1 build two
// schedule words at a time.
#include "sha512.hpp"
#include "sha512_constants.hpp"

#include <arm_neon.h>

#include <utility>

namespace {

struct lanes {
  uint64x2_t r[4];  // (A, B), (C, D), (E, F), (G, H) in turn
  uint64x2_t w[8];  // a window of 16 schedule words, two per register
};

// Rounds 2P and 2P+1. Register r[(4 - P) % 4] holds (A, B) at this point,
// the next ones (C, D), (E, F) and (G, H). Then the window slot P % 8, which
// held W(2P), W(2P+1), becomes W(2P+16), W(2P+17) while those are still to
// come.
template <int P>
inline void two_rounds(lanes& s) {
  uint64x2_t& ab = s.r[(4 - P % 4) % 4];
  uint64x2_t& cd = s.r[(5 - P % 4) % 4];
  uint64x2_t& ef = s.r[(6 - P % 4) % 4];
  uint64x2_t& gh = s.r[(7 - P % 4) % 4];
  constexpr int slot = P % 8;
  const uint64x2_t wk = vaddq_u64(s.w[slot], vld1q_u64(sha512_round_constants + 2 * P));
  const uint64x2_t hwk = vaddq_u64(vextq_u64(wk, wk, 1), gh);
  const uint64x2_t t1 = vsha512hq_u64(hwk, vextq_u64(ef, gh, 1), vextq_u64(cd, ef, 1));
  gh = vsha512h2q_u64(t1, cd, ab);  // the new (A, B)
  cd = vaddq_u64(cd, t1);           // the new (E, F)
  if constexpr (P < 32)
    s.w[slot] = vsha512su1q_u64(vsha512su0q_u64(s.w[slot], s.w[(P + 1) % 8]), s.w[(P + 7) % 8],
                                vextq_u64(s.w[(P + 4) % 8], s.w[(P + 5) % 8], 1));
}

template <int... P>
inline void eighty_rounds(lanes& s, std::integer_sequence<int, P...>) {
  (two_rounds<P>(s), ...);
}

}  // namespace

void sha512_blocks_armv8(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count) {
  uint64x2_t h[4];
  for (int i = 0; i < 4; ++i) h[i] = vld1q_u64(state + 2 * i);
  for (; count != 0; --count, blocks += 128) {
    lanes s;
    for (int i = 0; i < 4; ++i) s.r[i] = h[i];
    // Message words are big-endian.
    for (int i = 0; i < 8; ++i)
      s.w[i] = vreinterpretq_u64_u8(vrev64q_u8(vld1q_u8(blocks + 16 * i)));
    // Forty pairs of rounds turn the roles round ten times, back to the start.
    eighty_rounds(s, std::make_integer_sequence<int, 40>{});
    for (int i = 0; i < 4; ++i) h[i] = vaddq_u64(h[i], s.r[i]);
  }
  for (int i = 0; i < 4; ++i) vst1q_u64(state + 2 * i, h[i]);
}
