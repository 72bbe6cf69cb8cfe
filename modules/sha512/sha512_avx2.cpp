// The SHA-512 compression function for x86 processors with AVX2, BMI1 and
// BMI2. This file alone is compiled with -mavx2 -mbmi -mbmi2; it runs only
// where the processor reports all three (see sha512_avx2_usable). It uses
// nothing inline from other headers but the intrinsics, so that no copy of
// a shared inline function compiled for these instructions can be chosen
// by the linker for the portable code.
//
// The rounds of FIPS 180-4 section 6.4.2 are scalar: they are one chain,
// and RORX and ANDN give the rotations and Ch without copies. The message
// schedule is what vector registers can take off the integer units: each
// 256-bit register holds two consecutive schedule words of two blocks (low
// half the first block, high half the second), so one pass of vector code
// builds both blocks' schedules, with the round constants added, into `wk`.
// That work is interleaved with the rounds of the first block; the rounds of
// the second block then run on their own. A lone last block is scheduled
// beside itself and its copy's rounds are not run.
#include "sha512.hpp"
#include "sha512_constants.hpp"

#include <immintrin.h>

namespace {

inline std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
inline std::uint64_t Sigma0(std::uint64_t x) { return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39); }
inline std::uint64_t Sigma1(std::uint64_t x) { return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41); }

// Four 64-bit lanes at once. There is no vector rotation below AVX-512:
// two shifts and an exclusive or, but a rotation by 8 is a byte shuffle.
inline __m256i vrotr(__m256i x, int n) {
  return _mm256_xor_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}
inline __m256i vsigma0(__m256i x) {
  const __m256i rotr8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                         1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
  return _mm256_xor_si256(_mm256_xor_si256(vrotr(x, 1), _mm256_shuffle_epi8(x, rotr8)),
                          _mm256_srli_epi64(x, 7));
}
inline __m256i vsigma1(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(vrotr(x, 19), vrotr(x, 61)), _mm256_srli_epi64(x, 6));
}

// Words 2j and 2j+1 of two blocks, each big-endian word byte-swapped.
inline __m256i load_words(const std::uint8_t* first, const std::uint8_t* second) {
  const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                        7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  __m256i x = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
  x = _mm256_inserti128_si256(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
  return _mm256_shuffle_epi8(x, swap);
}

// Stores W(t) + K(t) and W(t+1) + K(t+1) of both blocks: wk[2t], wk[2t+1]
// for the first block, wk[2t+2], wk[2t+3] for the second. `k` and `wk`
// point at the current pass's first constant and entry.
inline void store_words(std::uint64_t* wk, const std::uint64_t* k, __m256i w, int t) {
  const __m256i kk =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(k + t)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 2 * t), _mm256_add_epi64(w, kk));
}

}  // namespace

// W(t) + K(t) of block j (0 or 1), t counted from the pass's first round.
#define SHA512_WK(t, j) wk[((t) >> 1) * 4 + (j) * 2 + ((t) & 1)]

// One round. Ch(e,f,g) is (e & f) + (~e & g), its two terms having no bit in
// common; Maj(a,b,c) is b ^ ((a ^ b) & (b ^ c)), with this round's b ^ c
// carried over from the previous round's a ^ b in `bc`.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, t, j) \
  do {                                             \
    h += SHA512_WK(t, j);                          \
    h += e & f;                                    \
    h += ~e & g;                                   \
    h += Sigma1(e);                                \
    d += h;                                        \
    const std::uint64_t ab = a ^ b;                \
    h += Sigma0(a) + (b ^ (ab & bc));              \
    bc = ab;                                       \
  } while (0)

// Schedule words t, t+1 of both blocks, from x0 = W(t-16), W(t-15) ... x7 =
// W(t-2), W(t-1): W(t) = sigma1(W(t-2)) + W(t-7) + sigma0(W(t-15)) + W(t-16).
// The result replaces x0.
#define SHA512_SCHEDULE(x0, x1, x4, x5, x7, t)                         \
  do {                                                                 \
    x0 = _mm256_add_epi64(x0, vsigma0(_mm256_alignr_epi8(x1, x0, 8))); \
    x0 = _mm256_add_epi64(x0, _mm256_alignr_epi8(x5, x4, 8));          \
    x0 = _mm256_add_epi64(x0, vsigma1(x7));                            \
    store_words(wk, k, x0, t);                                         \
  } while (0)

// Sixteen rounds of the first block, building the schedule words sixteen
// ahead of them.
#define SHA512_SIXTEEN_ROUNDS_SCHEDULING       \
  SHA512_SCHEDULE(x0, x1, x4, x5, x7, 16);     \
  SHA512_ROUND(a, b, c, d, e, f, g, h, 0, 0);  \
  SHA512_ROUND(h, a, b, c, d, e, f, g, 1, 0);  \
  SHA512_SCHEDULE(x1, x2, x5, x6, x0, 18);     \
  SHA512_ROUND(g, h, a, b, c, d, e, f, 2, 0);  \
  SHA512_ROUND(f, g, h, a, b, c, d, e, 3, 0);  \
  SHA512_SCHEDULE(x2, x3, x6, x7, x1, 20);     \
  SHA512_ROUND(e, f, g, h, a, b, c, d, 4, 0);  \
  SHA512_ROUND(d, e, f, g, h, a, b, c, 5, 0);  \
  SHA512_SCHEDULE(x3, x4, x7, x0, x2, 22);     \
  SHA512_ROUND(c, d, e, f, g, h, a, b, 6, 0);  \
  SHA512_ROUND(b, c, d, e, f, g, h, a, 7, 0);  \
  SHA512_SCHEDULE(x4, x5, x0, x1, x3, 24);     \
  SHA512_ROUND(a, b, c, d, e, f, g, h, 8, 0);  \
  SHA512_ROUND(h, a, b, c, d, e, f, g, 9, 0);  \
  SHA512_SCHEDULE(x5, x6, x1, x2, x4, 26);     \
  SHA512_ROUND(g, h, a, b, c, d, e, f, 10, 0); \
  SHA512_ROUND(f, g, h, a, b, c, d, e, 11, 0); \
  SHA512_SCHEDULE(x6, x7, x2, x3, x5, 28);     \
  SHA512_ROUND(e, f, g, h, a, b, c, d, 12, 0); \
  SHA512_ROUND(d, e, f, g, h, a, b, c, 13, 0); \
  SHA512_SCHEDULE(x7, x0, x3, x4, x6, 30);     \
  SHA512_ROUND(c, d, e, f, g, h, a, b, 14, 0); \
  SHA512_ROUND(b, c, d, e, f, g, h, a, 15, 0)

// Sixteen rounds of block j on schedule words already built.
#define SHA512_SIXTEEN_ROUNDS(j)               \
  SHA512_ROUND(a, b, c, d, e, f, g, h, 0, j);  \
  SHA512_ROUND(h, a, b, c, d, e, f, g, 1, j);  \
  SHA512_ROUND(g, h, a, b, c, d, e, f, 2, j);  \
  SHA512_ROUND(f, g, h, a, b, c, d, e, 3, j);  \
  SHA512_ROUND(e, f, g, h, a, b, c, d, 4, j);  \
  SHA512_ROUND(d, e, f, g, h, a, b, c, 5, j);  \
  SHA512_ROUND(c, d, e, f, g, h, a, b, 6, j);  \
  SHA512_ROUND(b, c, d, e, f, g, h, a, 7, j);  \
  SHA512_ROUND(a, b, c, d, e, f, g, h, 8, j);  \
  SHA512_ROUND(h, a, b, c, d, e, f, g, 9, j);  \
  SHA512_ROUND(g, h, a, b, c, d, e, f, 10, j); \
  SHA512_ROUND(f, g, h, a, b, c, d, e, 11, j); \
  SHA512_ROUND(e, f, g, h, a, b, c, d, 12, j); \
  SHA512_ROUND(d, e, f, g, h, a, b, c, 13, j); \
  SHA512_ROUND(c, d, e, f, g, h, a, b, 14, j); \
  SHA512_ROUND(b, c, d, e, f, g, h, a, 15, j)

void sha512_blocks_avx2(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count) {
  alignas(32) std::uint64_t schedule[2 * 80];
  while (count != 0) {
    const std::uint8_t* first = blocks;
    const std::uint8_t* second = count > 1 ? blocks + 128 : blocks;
    __m256i x0 = load_words(first, second), x1 = load_words(first + 16, second + 16);
    __m256i x2 = load_words(first + 32, second + 32), x3 = load_words(first + 48, second + 48);
    __m256i x4 = load_words(first + 64, second + 64), x5 = load_words(first + 80, second + 80);
    __m256i x6 = load_words(first + 96, second + 96), x7 = load_words(first + 112, second + 112);
    const std::uint64_t* k = sha512_round_constants;
    std::uint64_t* wk = schedule;
    store_words(wk, k, x0, 0);
    store_words(wk, k, x1, 2);
    store_words(wk, k, x2, 4);
    store_words(wk, k, x3, 6);
    store_words(wk, k, x4, 8);
    store_words(wk, k, x5, 10);
    store_words(wk, k, x6, 12);
    store_words(wk, k, x7, 14);

    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t bc = b ^ c;
    for (; k != sha512_round_constants + 64; k += 16, wk += 32) {
      SHA512_SIXTEEN_ROUNDS_SCHEDULING;
    }
    SHA512_SIXTEEN_ROUNDS(0);
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    if (count == 1) break;

    a = state[0], b = state[1], c = state[2], d = state[3];
    e = state[4], f = state[5], g = state[6], h = state[7];
    bc = b ^ c;
    for (wk = schedule; wk != schedule + 2 * 80; wk += 32) {
      SHA512_SIXTEEN_ROUNDS(1);
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
    blocks += 256;
    count -= 2;
  }
}
