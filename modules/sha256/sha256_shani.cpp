// The SHA-256 compression function with the x86 SHA extensions. This file
// alone is compiled with -msha -msse4.1; it runs only where the processor
// reports SHA, SSSE3 and SSE4.1 (its NEEDS in CMakeLists.txt).
//
// SHA256RNDS2 does two rounds. It keeps the eight working variables in two
// registers, one holding A, B, E, F and the other C, D, G, H (from the most
// significant 32-bit lane down), and takes W(t) + K(t) for its two rounds in
// the two low lanes of a third. Its result is the new A, B, E, F; the old
// A, B, E, F are then the new C, D, G, H. SHA256MSG1 and SHA256MSG2 build
// four schedule words at a time: MSG1 adds sigma0 of the next word to each of
// W(t-16)..W(t-13), the caller adds W(t-7)..W(t-4), and MSG2 adds sigma1 of
// W(t-2) to each, feeding its own first two results into its last two.
#include "sha256.hpp"
#include "sha256_constants.hpp"

#include <immintrin.h>

namespace {

// Reverses the bytes of each 32-bit lane: message words are big-endian.
inline __m128i load_words(const std::uint8_t* p) {
  const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

inline __m128i constants(int t) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(sha256_round_constants + t));
}

// Four rounds t..t+3, with `w` holding W(t)..W(t+3).
inline void four_rounds(__m128i& abef, __m128i& cdgh, __m128i w, int t) {
  __m128i wk = _mm_add_epi32(w, constants(t));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  wk = _mm_shuffle_epi32(wk, 0x0E);  // lanes 2 and 3 down to 0 and 1
  abef = _mm_sha256rnds2_epu32(abef, cdgh, wk);
}

// W(t)..W(t+3) from the four preceding groups of four (oldest first).
inline __m128i next_words(__m128i w16, __m128i w12, __m128i w8, __m128i w4) {
  __m128i x = _mm_sha256msg1_epu32(w16, w12);
  x = _mm_add_epi32(x, _mm_alignr_epi8(w4, w8, 4));  // W(t-7)..W(t-4)
  return _mm_sha256msg2_epu32(x, w4);
}

}  // namespace

void sha256_blocks_shani(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  // state[0..3] = A B C D and state[4..7] = E F G H, lane 0 first.
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i badc = _mm_shuffle_epi32(abcd, 0xB1);      // lanes: B A D C
  const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1B);      // lanes: H G F E
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);           // lanes: F E B A
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);        // lanes: H G D C

  for (; count != 0; --count, blocks += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i w0 = load_words(blocks);
    __m128i w1 = load_words(blocks + 16);
    __m128i w2 = load_words(blocks + 32);
    __m128i w3 = load_words(blocks + 48);

    four_rounds(abef, cdgh, w0, 0);
    four_rounds(abef, cdgh, w1, 4);
    four_rounds(abef, cdgh, w2, 8);
    four_rounds(abef, cdgh, w3, 12);
    for (int t = 16; t < 64; t += 16) {
      w0 = next_words(w0, w1, w2, w3);
      four_rounds(abef, cdgh, w0, t);
      w1 = next_words(w1, w2, w3, w0);
      four_rounds(abef, cdgh, w1, t + 4);
      w2 = next_words(w2, w3, w0, w1);
      four_rounds(abef, cdgh, w2, t + 8);
      w3 = next_words(w3, w0, w1, w2);
      four_rounds(abef, cdgh, w3, t + 12);
    }

    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }

  const __m128i abfe = _mm_shuffle_epi32(abef, 0x1B);      // lanes: A B E F
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);      // lanes: G H C D
  abcd = _mm_blend_epi16(abfe, ghcd, 0xF0);                // lanes: A B C D
  efgh = _mm_alignr_epi8(ghcd, abfe, 8);                   // lanes: E F G H
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), efgh);
}
