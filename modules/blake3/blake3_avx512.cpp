// The BLAKE3 step across inputs for x86 processors with AVX-512F: sixteen
// inputs at a time, one input in each 32-bit lane of sixteen 512-bit state
// registers, the rotations done by VPRORD. This file alone is compiled with
// -mavx512f; it runs only where the processor reports AVX-512F and the
// operating system saves the opmask and ZMM state (its NEEDS in
// CMakeLists.txt). Like the other vector steps it uses nothing inline
// from other headers but the intrinsics, constant data and the round macros.
#include "blake3.hpp"
#include "blake3_round.hpp"

// GCC 12's 512-bit intrinsics pass _mm512_undefined_epi32() as the unused
// merge source of their masked builtins, which -Wmaybe-uninitialized
// and -Wuninitialized report in every caller (GCC bug 105593, fixed in
// GCC 13).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

namespace {

inline __m512i add(__m512i x, __m512i y) { return _mm512_add_epi32(x, y); }
inline __m512i splat(std::uint32_t w) { return _mm512_set1_epi32(static_cast<int>(w)); }
inline __m512i xor_(__m512i x, __m512i y) { return _mm512_xor_si512(x, y); }
inline __m512i rotr16(__m512i x) { return _mm512_ror_epi32(x, 16); }
inline __m512i rotr12(__m512i x) { return _mm512_ror_epi32(x, 12); }
inline __m512i rotr8(__m512i x) { return _mm512_ror_epi32(x, 8); }
inline __m512i rotr7(__m512i x) { return _mm512_ror_epi32(x, 7); }

// Two groups of sixteen inputs as one word of the rounds: each operation on
// both, so that eight chains of G are in flight instead of four. One group
// alone waits on the chain through G (two cycles an operation on AMD family
// 1Ah, docs/performance.md), with the vector units half idle.
struct two {
  __m512i x, y;
};
inline two add(two p, two q) { return {add(p.x, q.x), add(p.y, q.y)}; }
inline two xor_(two p, two q) { return {xor_(p.x, q.x), xor_(p.y, q.y)}; }
inline two rotr16(two p) { return {rotr16(p.x), rotr16(p.y)}; }
inline two rotr12(two p) { return {rotr12(p.x), rotr12(p.y)}; }
inline two rotr8(two p) { return {rotr8(p.x), rotr8(p.y)}; }
inline two rotr7(two p) { return {rotr7(p.x), rotr7(p.y)}; }
inline two splat2(std::uint32_t w) { return {splat(w), splat(w)}; }

// Four words of inputs j, j + 4, j + 8 and j + 12 in the four 128-bit lanes,
// each lane loaded straight from memory, as the AVX2 step fills its halves:
// the transposition then needs only in-lane shuffles.
inline __m512i load_quad(const std::uint8_t* first, std::size_t to_next) {
  const __m512i x = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
  const __m512i y = _mm512_inserti32x4(
      x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + to_next)), 1);
  const __m512i z = _mm512_inserti32x4(
      y, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2 * to_next)), 2);
  return _mm512_inserti32x4(
      z, _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 3 * to_next)), 3);
}

// Within each 128-bit lane, turns four rows of four words into four
// columns: from rows that each hold four words of four inputs, registers
// that each hold one word of all sixteen inputs, in input order.
inline void transpose4x4(__m512i x[4]) {
  const __m512i t0 = _mm512_unpacklo_epi32(x[0], x[1]);
  const __m512i t1 = _mm512_unpackhi_epi32(x[0], x[1]);
  const __m512i t2 = _mm512_unpacklo_epi32(x[2], x[3]);
  const __m512i t3 = _mm512_unpackhi_epi32(x[2], x[3]);
  x[0] = _mm512_unpacklo_epi64(t0, t2);
  x[1] = _mm512_unpackhi_epi64(t0, t2);
  x[2] = _mm512_unpacklo_epi64(t1, t3);
  x[3] = _mm512_unpackhi_epi64(t1, t3);
}

// The chaining value held in 128-bit lane `lane` of `low` (words 0 to 3) and
// of `high` (words 4 to 7).
template <int lane>
inline void store_lane(std::uint8_t* cv, __m512i low, __m512i high) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cv), _mm512_extracti32x4_epi32(low, lane));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(cv + 16), _mm512_extracti32x4_epi32(high, lane));
}

// The chaining values of sixteen inputs, word i of every input in h[i], one
// after another from `out`. After the in-lane transposition lane q of h[j]
// holds words 0 to 3 of input 4q + j, and lane q of h[4 + j] its words 4 to
// 7.
inline void store_cvs(__m512i h[8], std::uint8_t* out) {
  transpose4x4(h);
  transpose4x4(h + 4);
  for (int j = 0; j < 4; ++j) {
    store_lane<0>(out + 32 * j, h[j], h[4 + j]);
    store_lane<1>(out + 32 * (4 + j), h[j], h[4 + j]);
    store_lane<2>(out + 32 * (8 + j), h[j], h[4 + j]);
    store_lane<3>(out + 32 * (12 + j), h[j], h[4 + j]);
  }
}

// The sixteen message words of one block of sixteen inputs, `stride` bytes
// apart from `at`, one word of every input per register.
inline void load_block(const std::uint8_t* at, std::size_t stride, __m512i m[16]) {
  for (int q = 0; q < 4; ++q) {
    for (int j = 0; j < 4; ++j) m[4 * q + j] = load_quad(at + j * stride + 16 * q, 4 * stride);
    transpose4x4(m + 4 * q);
  }
}

// The low (`shift` 0) or high (32) words of the counters of sixteen inputs.
inline __m512i counter_words(std::uint64_t counter, bool count_up, int shift) {
  alignas(64) std::uint32_t words[16];
  for (int j = 0; j < 16; ++j)
    words[j] = static_cast<std::uint32_t>(
        (counter + (count_up ? static_cast<std::uint64_t>(j) : 0)) >> shift);
  return _mm512_load_si512(words);
}

// Sixteen inputs from `in`, `stride` bytes apart.
void hash16(const std::uint8_t* in, std::size_t stride, std::size_t blocks,
            std::uint64_t counter, bool count_up, std::uint32_t flags,
            std::uint32_t first_flags, std::uint32_t last_flags, std::uint8_t* out) {
  const __m512i lo = counter_words(counter, count_up, 0);
  const __m512i hi = counter_words(counter, count_up, 32);
  const __m512i block_len = splat(static_cast<std::uint32_t>(blake3_block_bytes));

  __m512i h[8];
  for (int i = 0; i < 8; ++i) h[i] = splat(blake3_iv[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m512i m[16];
    load_block(in + b * blake3_block_bytes, stride, m);
    std::uint32_t block_flags = flags;
    if (b == 0) block_flags |= first_flags;
    if (b + 1 == blocks) block_flags |= last_flags;
    __m512i v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3], v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
    __m512i v8 = splat(blake3_iv[0]), v9 = splat(blake3_iv[1]);
    __m512i v10 = splat(blake3_iv[2]), v11 = splat(blake3_iv[3]);
    __m512i v12 = lo, v13 = hi, v14 = block_len, v15 = splat(block_flags);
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
  store_cvs(h, out);
}

// Thirty-two inputs from `in`, `stride` bytes apart, as two groups of
// sixteen through the same rounds.
void hash32(const std::uint8_t* in, std::size_t stride, std::size_t blocks,
            std::uint64_t counter, bool count_up, std::uint32_t flags,
            std::uint32_t first_flags, std::uint32_t last_flags, std::uint8_t* out) {
  const std::uint64_t second = counter + (count_up ? 16 : 0);
  const two lo = {counter_words(counter, count_up, 0), counter_words(second, count_up, 0)};
  const two hi = {counter_words(counter, count_up, 32), counter_words(second, count_up, 32)};
  const two block_len = splat2(static_cast<std::uint32_t>(blake3_block_bytes));

  two h[8];
  for (int i = 0; i < 8; ++i) h[i] = splat2(blake3_iv[i]);
  for (std::size_t b = 0; b < blocks; ++b) {
    __m512i mx[16], my[16];
    const std::uint8_t* at = in + b * blake3_block_bytes;
    load_block(at, stride, mx);
    load_block(at + 16 * stride, stride, my);
    two m[16];
    for (int i = 0; i < 16; ++i) m[i] = {mx[i], my[i]};
    std::uint32_t block_flags = flags;
    if (b == 0) block_flags |= first_flags;
    if (b + 1 == blocks) block_flags |= last_flags;
    two v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3], v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
    two v8 = splat2(blake3_iv[0]), v9 = splat2(blake3_iv[1]);
    two v10 = splat2(blake3_iv[2]), v11 = splat2(blake3_iv[3]);
    two v12 = lo, v13 = hi, v14 = block_len, v15 = splat2(block_flags);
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
  __m512i hx[8], hy[8];
  for (int i = 0; i < 8; ++i) {
    hx[i] = h[i].x;
    hy[i] = h[i].y;
  }
  store_cvs(hx, out);
  store_cvs(hy, out + 16 * 32);
}

}  // namespace

void blake3_hash_many_avx512(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                             std::uint64_t counter, bool count_up, std::uint32_t flags,
                             std::uint32_t first_flags, std::uint32_t last_flags,
                             std::uint8_t* out) {
  const std::size_t stride = blocks * blake3_block_bytes;
  for (; n >= 32; n -= 32) {
    hash32(in, stride, blocks, counter, count_up, flags, first_flags, last_flags, out);
    in += 32 * stride;
    out += 32 * 32;
    if (count_up) counter += 32;
  }
  for (; n >= 16; n -= 16) {
    hash16(in, stride, blocks, counter, count_up, flags, first_flags, last_flags, out);
    in += 16 * stride;
    out += 16 * 32;
    if (count_up) counter += 16;
  }
  if (n > 0)
    blake3_hash_many_avx2(in, n, blocks, counter, count_up, flags, first_flags, last_flags, out);
}
