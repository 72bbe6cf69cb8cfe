// The BLAKE2b compression function F of RFC 7693 section 3.2 for x86
// processors with AVX-512F and AVX-512VL. This file alone is compiled with
// -mavx512f -mavx512vl; it runs only where the processor reports both and
// the operating system saves the opmask and ZMM state (its NEEDS in
// CMakeLists.txt). Like the AVX2 step it uses nothing inline from
// other headers but the intrinsics and constant data.
//
// The rows and turns are the AVX2 step's (blake2b_avx2.cpp): four rows of
// four words in 256-bit registers, G on the four columns at once, rows a, c
// and d turned for the diagonals while b's last rotation runs. What changes
// is the rotations: VPRORQ turns each word in one instruction of one cycle's
// latency, where AVX2 needs a byte shuffle, or for the rotation by 63 an
// addition, a shift and an exclusive or, on the chain through G.
#include "blake2b.hpp"
#include "blake2b_constants.hpp"

#include <immintrin.h>

namespace {

inline __m256i add(__m256i x, __m256i y) { return _mm256_add_epi64(x, y); }
inline __m256i xor_(__m256i x, __m256i y) { return _mm256_xor_si256(x, y); }

}  // namespace

// Message words i, j, k, l of round r, for lanes 0 to 3, each broadcast
// from memory and the four put together with blends.
#define BLAKE2B_WORD(r, i) _mm256_set1_epi64x(m[blake2b_sigma[r][i]])
#define BLAKE2B_M4(r, i, j, k, l)                                                        \
  _mm256_blend_epi32(_mm256_blend_epi32(BLAKE2B_WORD(r, i), BLAKE2B_WORD(r, j), 0x0C),  \
                     _mm256_blend_epi32(BLAKE2B_WORD(r, k), BLAKE2B_WORD(r, l), 0xC0), 0xF0)

// G on all four lanes, with message words x and y.
#define BLAKE2B_G4(x, y)                     \
  a = add(add(a, x), b);                     \
  d = _mm256_ror_epi64(xor_(d, a), 32);      \
  c = add(c, d);                             \
  b = _mm256_ror_epi64(xor_(b, c), 24);      \
  a = add(add(a, y), b);                     \
  d = _mm256_ror_epi64(xor_(d, a), 16);      \
  c = add(c, d);                             \
  b = _mm256_ror_epi64(xor_(b, c), 63)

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

void blake2b_compress_avx512vl(std::uint64_t h[8], const std::uint8_t block[128],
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
