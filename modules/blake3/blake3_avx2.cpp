// The BLAKE3 step across inputs for x86 processors with AVX2: eight inputs
// at a time, one input in each 32-bit lane of sixteen state
// registers. This file alone is compiled with -mavx2; it runs only where the
// processor reports AVX2 (its NEEDS in CMakeLists.txt). It uses nothing inline
// from other headers but the intrinsics, constant data and the round
// macros, so that no copy of a shared inline function compiled for AVX2 can
// be chosen by the linker for the portable code.
#include "blake3.hpp"
#include "blake3_round.hpp"

#include <immintrin.h>

namespace {

inline __m256i add(__m256i x, __m256i y) { return _mm256_add_epi32(x, y); }
inline __m256i splat(std::uint32_t w) { return _mm256_set1_epi32(static_cast<int>(w)); }
inline __m256i xor_(__m256i x, __m256i y) { return _mm256_xor_si256(x, y); }

// The rotations of G: by 16 and 8 bits byte shuffles, by 12 and 7 shifts.
inline __m256i rotr16(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,
                                         2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
  return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr8(__m256i x) {
  const __m256i bytes = _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12,
                                         1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
  return _mm256_shuffle_epi8(x, bytes);
}
inline __m256i rotr12(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20));
}
inline __m256i rotr7(__m256i x) {
  return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25));
}

// Four words of input j in the low half and of input j + 4 in the high
// half. Filling the halves straight from memory leaves only in-half
// shuffles to the transposition; a cross-half permutation is slow on some
// processors (several micro-operations on AMD's first Zen cores).
inline __m256i load_pair(const std::uint8_t* low, std::size_t to_high) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low + to_high));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Within each half, turns four rows of four words into four columns: from
// rows that each hold four words of two inputs, registers that each hold
// one word of all eight inputs, in input order.
inline void transpose4x2(__m256i x[4]) {
  const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(x[0], x[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(x[2], x[3]);
  x[0] = _mm256_unpacklo_epi64(t0, t2);
  x[1] = _mm256_unpackhi_epi64(t0, t2);
  x[2] = _mm256_unpacklo_epi64(t1, t3);
  x[3] = _mm256_unpackhi_epi64(t1, t3);
}

// Turns eight rows of eight words into eight columns: row j, word k goes to
// row k, word j: the eight chaining-value registers, one word of every
// input each, become each input's chaining value.
inline void transpose8(__m256i x[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(x[0], x[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(x[2], x[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(x[4], x[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(x[4], x[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(x[6], x[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(x[6], x[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  x[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  x[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  x[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  x[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  x[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  x[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  x[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  x[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Eight inputs from `in`, `stride` bytes apart.
void hash8(const std::uint8_t* in, std::size_t stride, std::size_t blocks, std::uint64_t counter,
           bool count_up, std::uint32_t flags, std::uint32_t first_flags,
           std::uint32_t last_flags, std::uint8_t* out) {
  alignas(32) std::uint32_t counter_lo[8], counter_hi[8];
  for (int j = 0; j < 8; ++j) {
    const std::uint64_t c = counter + (count_up ? static_cast<std::uint64_t>(j) : 0);
    counter_lo[j] = static_cast<std::uint32_t>(c);
    counter_hi[j] = static_cast<std::uint32_t>(c >> 32);
  }
  const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(counter_lo));
  const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(counter_hi));
  const __m256i block_len = splat(static_cast<std::uint32_t>(blake3_block_bytes));

  __m256i h[8];
  for (int i = 0; i < 8; ++i) h[i] = splat(blake3_iv[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m256i m[16];
    const std::uint8_t* at = in + b * blake3_block_bytes;
    for (int q = 0; q < 4; ++q) {
      for (int j = 0; j < 4; ++j) m[4 * q + j] = load_pair(at + j * stride + 16 * q, 4 * stride);
      transpose4x2(m + 4 * q);
    }
    std::uint32_t block_flags = flags;
    if (b == 0) block_flags |= first_flags;
    if (b + 1 == blocks) block_flags |= last_flags;
    __m256i v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3], v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
    __m256i v8 = splat(blake3_iv[0]), v9 = splat(blake3_iv[1]);
    __m256i v10 = splat(blake3_iv[2]), v11 = splat(blake3_iv[3]);
    __m256i v12 = lo, v13 = hi, v14 = block_len, v15 = splat(block_flags);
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
  transpose8(h);
  for (int j = 0; j < 8; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * j), h[j]);
}

}  // namespace

void blake3_hash_many_avx2(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                           std::uint64_t counter, bool count_up, std::uint32_t flags,
                           std::uint32_t first_flags, std::uint32_t last_flags,
                           std::uint8_t* out) {
  const std::size_t stride = blocks * blake3_block_bytes;
  for (; n >= 8; n -= 8) {
    hash8(in, stride, blocks, counter, count_up, flags, first_flags, last_flags, out);
    in += 8 * stride;
    out += 8 * 32;
    if (count_up) counter += 8;
  }
  if (n > 0)
    blake3_hash_many_sse41(in, n, blocks, counter, count_up, flags, first_flags, last_flags, out);
}
