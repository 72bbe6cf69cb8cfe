// The BLAKE2s compression function F of RFC 7693 section 3.2 on 128-bit
// vectors, included by blake2s_sse41.cpp, blake2s_avx.cpp and
// blake2s_avx512vl.cpp alone: each compiles it with its own instruction-set
// flags (-msse4.1, -mavx, -mavx512f -mavx512vl), so
// everything here has internal linkage and no copy compiled for one
// extension can stand in for another's.
//
// The sixteen working words are four rows of four, one row per register:
// a = v0..v3, b = v4..v7, c = v8..v11, d = v12..v15. G then runs on the four
// columns at once. For the diagonal step the rows are turned so that each
// diagonal lies in one lane, and turned back afterwards. Row b, which G
// writes last, is the one left in place, so that its turn is not on the
// path from one step to the next; rows a, c and d are turned instead, while
// b's last XOR and rotation run: lane i then holds the diagonal through
// v(4+i), that is G number 7, 4, 5, 6 for lanes 0 to 3.
#pragma once

#include "blake2s.hpp"
#include "blake2s_constants.hpp"

#include <immintrin.h>

namespace {

#if defined(__GNUC__)
#define BLAKE2S_VECTOR_INLINE inline __attribute__((always_inline))
#else
#define BLAKE2S_VECTOR_INLINE inline
#endif

BLAKE2S_VECTOR_INLINE __m128i add(__m128i x, __m128i y) { return _mm_add_epi32(x, y); }
BLAKE2S_VECTOR_INLINE __m128i xor_(__m128i x, __m128i y) { return _mm_xor_si128(x, y); }

// The rotations of G. With AVX-512VL (the file that includes this one is
// compiled for it) VPRORD, one instruction of one cycle's latency on the
// chain through G; otherwise by 16 and 8 bits byte shuffles, by 12 and 7 two
// shifts and an OR.
#if defined(__AVX512VL__)
BLAKE2S_VECTOR_INLINE __m128i rotr16(__m128i x) { return _mm_ror_epi32(x, 16); }
BLAKE2S_VECTOR_INLINE __m128i rotr8(__m128i x) { return _mm_ror_epi32(x, 8); }
BLAKE2S_VECTOR_INLINE __m128i rotr12(__m128i x) { return _mm_ror_epi32(x, 12); }
BLAKE2S_VECTOR_INLINE __m128i rotr7(__m128i x) { return _mm_ror_epi32(x, 7); }
#else
BLAKE2S_VECTOR_INLINE __m128i rotr16(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
BLAKE2S_VECTOR_INLINE __m128i rotr8(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
BLAKE2S_VECTOR_INLINE __m128i rotr12(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20));
}
BLAKE2S_VECTOR_INLINE __m128i rotr7(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
}
#endif

// Message words i, j, k, l of round r, for lanes 0 to 3.
#define BLAKE2S_M4(r, i, j, k, l)                                                  \
  _mm_setr_epi32(m[blake2s_sigma[r][i]], m[blake2s_sigma[r][j]], m[blake2s_sigma[r][k]], \
                 m[blake2s_sigma[r][l]])

// G on all four lanes, with message words x and y.
#define BLAKE2S_G4(x, y)  \
  a = add(add(a, x), b);  \
  d = rotr16(xor_(d, a)); \
  c = add(c, d);          \
  b = rotr12(xor_(b, c)); \
  a = add(add(a, y), b);  \
  d = rotr8(xor_(d, a));  \
  c = add(c, d);          \
  b = rotr7(xor_(b, c))

#define BLAKE2S_ROUND(r)                                                    \
  do {                                                                      \
    BLAKE2S_G4(BLAKE2S_M4(r, 0, 2, 4, 6), BLAKE2S_M4(r, 1, 3, 5, 7));       \
    a = _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 1, 0, 3));                      \
    c = _mm_shuffle_epi32(c, _MM_SHUFFLE(0, 3, 2, 1));                      \
    d = _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 3, 2));                      \
    BLAKE2S_G4(BLAKE2S_M4(r, 14, 8, 10, 12), BLAKE2S_M4(r, 15, 9, 11, 13)); \
    a = _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 3, 2, 1));                      \
    c = _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 1, 0, 3));                      \
    d = _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 3, 2));                      \
  } while (0)

BLAKE2S_VECTOR_INLINE void blake2s_compress_vector(std::uint32_t h[8], const std::uint8_t block[64],
                                                   const std::uint32_t t[2], bool last) {
  // The block's words, least significant byte first (x86 is little-endian).
  int m[16];
  __builtin_memcpy(m, block, sizeof m);

  const __m128i h_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h));
  const __m128i h_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4));
  __m128i a = h_low, b = h_high;
  __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(blake2s_iv));
  __m128i d = xor_(_mm_load_si128(reinterpret_cast<const __m128i*>(blake2s_iv + 4)),
                   _mm_setr_epi32(static_cast<int>(t[0]), static_cast<int>(t[1]), last ? -1 : 0, 0));
  BLAKE2S_ROUND(0);
  BLAKE2S_ROUND(1);
  BLAKE2S_ROUND(2);
  BLAKE2S_ROUND(3);
  BLAKE2S_ROUND(4);
  BLAKE2S_ROUND(5);
  BLAKE2S_ROUND(6);
  BLAKE2S_ROUND(7);
  BLAKE2S_ROUND(8);
  BLAKE2S_ROUND(9);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), xor_(h_low, xor_(a, c)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), xor_(h_high, xor_(b, d)));
}

}  // namespace
