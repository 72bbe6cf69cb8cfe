// The BLAKE2b compression function F of RFC 7693 section 3.2 for x86
// processors with AVX2. This file alone is compiled with -mavx2; it runs
// only where the processor reports AVX2 (its NEEDS in CMakeLists.txt). It uses
// nothing inline from other headers but the intrinsics and constant data,
// so that no copy of a shared inline function compiled for AVX2 can be
// chosen by the linker for the portable code.
//
// The sixteen working words are four rows of four, one row per register:
// a = v0..v3, b = v4..v7, c = v8..v11, d = v12..v15. G then runs on the four
// columns at once. For the diagonal step the rows are turned so that each
// diagonal lies in one lane, and turned back afterwards. The turn is a
// cross-lane permutation, slow to deliver its result; row b, which G writes
// last, is the one left in place, and rows a, c and d are turned instead:
// lane i then holds the diagonal through v(4+i), that is G number 3, 0, 1,
// 2 of the diagonal step for lanes 0 to 3.
#include "blake2b.hpp"
#include "blake2b_constants.hpp"

#include <immintrin.h>

namespace {

inline __m256i add(__m256i x, __m256i y) { return _mm256_add_epi64(x, y); }
inline __m256i xor_(__m256i x, __m256i y) { return _mm256_xor_si256(x, y); }

// The rotations of G: by 32 bits a word shuffle, by 24 and 16 byte
// shuffles, by 63 a doubling with the top bit brought round.
inline __m256i rotr32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }
inline __m256i rotr24(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,
                                         3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr16(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,
                                         2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr63(__m256i x) { return xor_(_mm256_srli_epi64(x, 63), add(x, x)); }

}  // namespace

// Message words i, j, k, l of round r, for lanes 0 to 3: each word
// broadcast from memory and the four put together with blends, which leave
// the shuffle units to the rotations (inserting the words into lanes would
// compete with them; docs/performance.md).
#define BLAKE2B_WORD(r, i) _mm256_set1_epi64x(m[blake2b_sigma[r][i]])
#define BLAKE2B_M4(r, i, j, k, l)                                                        \
  _mm256_blend_epi32(_mm256_blend_epi32(BLAKE2B_WORD(r, i), BLAKE2B_WORD(r, j), 0x0C),  \
                     _mm256_blend_epi32(BLAKE2B_WORD(r, k), BLAKE2B_WORD(r, l), 0xC0), 0xF0)

// G on all four lanes, with message words x and y.
#define BLAKE2B_G4(x, y)  \
  a = add(add(a, x), b);  \
  d = rotr32(xor_(d, a)); \
  c = add(c, d);          \
  b = rotr24(xor_(b, c)); \
  a = add(add(a, y), b);  \
  d = rotr16(xor_(d, a)); \
  c = add(c, d);          \
  b = rotr63(xor_(b, c))

#define BLAKE2B_ROUND(r)                                                    \
  do {                                                                      \
    BLAKE2B_G4(BLAKE2B_M4(r, 0, 2, 4, 6), BLAKE2B_M4(r, 1, 3, 5, 7));       \
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(2, 1, 0, 3));               \
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 3, 2, 1));               \
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));               \
    BLAKE2B_G4(BLAKE2B_M4(r, 14, 8, 10, 12), BLAKE2B_M4(r, 15, 9, 11, 13)); \
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 3, 2, 1));               \
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 1, 0, 3));               \
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));               \
  } while (0)

void blake2b_compress_avx2(std::uint64_t h[8], const std::uint8_t block[128],
                           const std::uint64_t t[2], bool last) {
  // The block's words, least significant byte first (x86 is little-endian).
  long long m[16];
  __builtin_memcpy(m, block, sizeof m);

  const __m256i h_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h));
  const __m256i h_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + 4));
  __m256i a = h_low, b = h_high;
  __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(blake2b_iv));
  __m256i d = xor_(_mm256_load_si256(reinterpret_cast<const __m256i*>(blake2b_iv + 4)),
                   _mm256_set_epi64x(0, last ? -1 : 0, static_cast<long long>(t[1]),
                                     static_cast<long long>(t[0])));
  BLAKE2B_ROUND(0);
  BLAKE2B_ROUND(1);
  BLAKE2B_ROUND(2);
  BLAKE2B_ROUND(3);
  BLAKE2B_ROUND(4);
  BLAKE2B_ROUND(5);
  BLAKE2B_ROUND(6);
  BLAKE2B_ROUND(7);
  BLAKE2B_ROUND(8);
  BLAKE2B_ROUND(9);
  BLAKE2B_ROUND(10);
  BLAKE2B_ROUND(11);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(h), xor_(h_low, xor_(a, c)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(h + 4), xor_(h_high, xor_(b, d)));
}
