// The SHA-1 block step on the x86 SHA extensions. This file alone is compiled
// with -msha -msse4.1; nothing here runs unless its NEEDS in CMakeLists.txt held
// at load.
//
// The instructions keep the working words in one register, A in the top lane
// and D in the bottom, and message words likewise W(t) in the top lane:
//   SHA1RNDS4  four steps of FIPS 180-4 section 6.1.2 step 3, with the
//              function and constant of range imm (0: steps 0-19, ... 3: 60-79),
//              given W(t)+E in the top lane and W(t+1..t+3) below;
//   SHA1NEXTE  the E of the next four steps, which is ROTL^30 of the A before
//              the last four, added to the top lane of the next message words;
//   SHA1MSG1/SHA1MSG2  schedule words W(t) for t >= 16, four at a time.
#include "sha1.hpp"

#include <immintrin.h>

#include <utility>

namespace {

struct lanes {
  __m128i abcd;       // A..D
  __m128i abcd_prev;  // A..D before the last four steps
  __m128i w[4];       // a window of 16 schedule words, four per register
};

// Steps 4G to 4G+3. The window slot G % 4 holds W(4G-16..4G-13) and becomes
// W(4G..4G+3) = ROTL^1(W(t-3) ^ W(t-8) ^ W(t-14) ^ W(t-16)).
template <int G>
inline void four_steps(lanes& s, __m128i e) {
  constexpr int slot = G % 4;
  if constexpr (G >= 4) {
    const __m128i partial = _mm_sha1msg1_epu32(s.w[slot], s.w[(G + 1) % 4]);
    s.w[slot] = _mm_sha1msg2_epu32(_mm_xor_si128(partial, s.w[(G + 2) % 4]), s.w[(G + 3) % 4]);
  }
  __m128i e_and_w;
  if constexpr (G == 0)
    e_and_w = _mm_add_epi32(e, s.w[0]);
  else
    e_and_w = _mm_sha1nexte_epu32(s.abcd_prev, s.w[slot]);
  s.abcd_prev = s.abcd;
  s.abcd = _mm_sha1rnds4_epu32(s.abcd, e_and_w, G / 5);
}

template <int... G>
inline void eighty_steps(lanes& s, __m128i e, std::integer_sequence<int, G...>) {
  (four_steps<G>(s, e), ...);
}

}  // namespace

void sha1_blocks_shani(std::uint32_t hash[5], const std::uint8_t* blocks, std::size_t count) {
  // Reverses all 16 bytes: big-endian words, and W(t) into the top lane.
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // H0..H3 come from memory with H0 in the bottom lane; A belongs on top.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
  // E in the top lane, zeros below, so that adding it to W(0..3) adds to W(0) only.
  __m128i e = _mm_set_epi32(static_cast<int>(hash[4]), 0, 0, 0);

  for (; count > 0; --count, blocks += 64) {
    lanes s;
    s.abcd = abcd;
    for (int i = 0; i < 4; ++i)
      s.w[i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)), reverse);
    eighty_steps(s, e, std::make_integer_sequence<int, 20>{});
    // FIPS 180-4 step 4: add the working words into H. The E after step 79 is
    // ROTL^30 of the A before steps 76-79, which SHA1NEXTE adds to H4.
    e = _mm_sha1nexte_epu32(s.abcd_prev, e);
    abcd = _mm_add_epi32(s.abcd, abcd);
  }

  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(abcd, 0x1B));
  hash[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}
