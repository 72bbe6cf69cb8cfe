// The BLAKE3 step across inputs for x86 processors with SSE4.1: four inputs
// at a time, one input in each 32-bit lane of sixteen state
// registers. This file alone is compiled with -msse4.1; it runs only where
// the processor reports SSE4.1 (its NEEDS in CMakeLists.txt). Like the AVX2
// step it uses nothing inline from other headers but the intrinsics,
// constant data and the round macros.
#include "blake3.hpp"
#include "blake3_round.hpp"

#include <immintrin.h>

namespace {

inline __m128i add(__m128i x, __m128i y) { return _mm_add_epi32(x, y); }
inline __m128i splat(std::uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }
inline __m128i xor_(__m128i x, __m128i y) { return _mm_xor_si128(x, y); }

// The rotations of G: by 16 and 8 bits byte shuffles, by 12 and 7 shifts.
inline __m128i rotr16(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
inline __m128i rotr8(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
inline __m128i rotr12(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20));
}
inline __m128i rotr7(__m128i x) {
  return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25));
}

// Turns four rows of four words into four columns (row j, word k goes to
// row k, word j): four words of each input's block become one message word
// per register, and the chaining-value registers become each input's words.
inline void transpose4(__m128i x[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(x[0], x[1]);
  const __m128i t1 = _mm_unpackhi_epi32(x[0], x[1]);
  const __m128i t2 = _mm_unpacklo_epi32(x[2], x[3]);
  const __m128i t3 = _mm_unpackhi_epi32(x[2], x[3]);
  x[0] = _mm_unpacklo_epi64(t0, t2);
  x[1] = _mm_unpackhi_epi64(t0, t2);
  x[2] = _mm_unpacklo_epi64(t1, t3);
  x[3] = _mm_unpackhi_epi64(t1, t3);
}

// Four inputs from `in`, `stride` bytes apart.
void hash4(const std::uint8_t* in, std::size_t stride, std::size_t blocks, std::uint64_t counter,
           bool count_up, std::uint32_t flags, std::uint32_t first_flags,
           std::uint32_t last_flags, std::uint8_t* out) {
  alignas(16) std::uint32_t counter_lo[4], counter_hi[4];
  for (int j = 0; j < 4; ++j) {
    const std::uint64_t c = counter + (count_up ? static_cast<std::uint64_t>(j) : 0);
    counter_lo[j] = static_cast<std::uint32_t>(c);
    counter_hi[j] = static_cast<std::uint32_t>(c >> 32);
  }
  const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(counter_lo));
  const __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(counter_hi));
  const __m128i block_len = splat(static_cast<std::uint32_t>(blake3_block_bytes));

  __m128i h[8];
  for (int i = 0; i < 8; ++i) h[i] = splat(blake3_iv[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m128i m[16];
    const std::uint8_t* at = in + b * blake3_block_bytes;
    for (int q = 0; q < 4; ++q) {
      for (int j = 0; j < 4; ++j)
        m[4 * q + j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + j * stride + 16 * q));
      transpose4(m + 4 * q);
    }
    std::uint32_t block_flags = flags;
    if (b == 0) block_flags |= first_flags;
    if (b + 1 == blocks) block_flags |= last_flags;
    __m128i v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3], v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
    __m128i v8 = splat(blake3_iv[0]), v9 = splat(blake3_iv[1]);
    __m128i v10 = splat(blake3_iv[2]), v11 = splat(blake3_iv[3]);
    __m128i v12 = lo, v13 = hi, v14 = block_len, v15 = splat(block_flags);
    BLAKE3_ROUNDS();
    h[0] = xor_(v0, v8);
    h[1] = xor_(v1, v9);
    h[2] = xor_(v2, v10);
    h[3] = xor_(v3, v11);
    h[4] = xor_(v4, v12);
    h[5] = xor_(v5, v13);
    h[6] = xor_(v6, v14);
    h[7] = xor_(v7, v15);
  }
  transpose4(h);
  transpose4(h + 4);
  for (int j = 0; j < 4; ++j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * j), h[j]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * j + 16), h[4 + j]);
  }
}

}  // namespace

void blake3_hash_many_sse41(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                            std::uint64_t counter, bool count_up, std::uint32_t flags,
                            std::uint32_t first_flags, std::uint32_t last_flags,
                            std::uint8_t* out) {
  const std::size_t stride = blocks * blake3_block_bytes;
  for (; n >= 4; n -= 4) {
    hash4(in, stride, blocks, counter, count_up, flags, first_flags, last_flags, out);
    in += 4 * stride;
    out += 4 * 32;
    if (count_up) counter += 4;
  }
  if (n > 0)
    blake3_hash_many_portable(in, n, blocks, counter, count_up, flags, first_flags, last_flags,
                              out);
}
