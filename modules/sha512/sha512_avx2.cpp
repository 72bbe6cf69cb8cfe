// The SHA-512 compression function for x86 processors with AVX2, BMI1 and
// BMI2. This file alone is compiled with -mavx2 -mbmi -mbmi2; it runs only
// where the processor reports all three (its NEEDS in CMakeLists.txt). It uses
// nothing inline from other headers but the intrinsics, so that no copy of
// a shared inline function compiled for these instructions can be chosen
// by the linker for the portable code.
//
// The rounds of FIPS 180-4 section 6.4.2 are scalar. Their speed is set
// by two chains, through e and through a, and by the count of integer
// instructions for the four integer units; both are fixed here in assembly,
// since the compilers reassociate the sums and clump the vector code.
//  - e's new value is (d + h + W + K) + Ch(e,f,g) + Sigma1(e), the first sum
//    made off the chain, so e waits on Sigma1 and one add.
//  - a's new value is e_new - d + Maj(a,b,c) + Sigma0(a), with Maj(a,b,c) =
//    (b & c) + (a & (b ^ c)), two terms with no bit in common; the round
//    before leaves b ^ c and b & c, and (b & c) - d is summed early, so a
//    too waits on Sigma0 and one add.
// That is 24 integer instructions a round where summing T1 once takes 22,
// but with both chains five instructions long the units idle
// (docs/performance.md).
// RORX and ANDN leave their sources intact, which saves most copies.
//
// The message schedule runs in vector registers beside the rounds: each
// 256-bit register holds two consecutive schedule words of two blocks (low
// half the first block, high half the second), so one pass builds both
// blocks' schedules, the round constants added, into `schedule`. That work
// is laid into the first block's rounds one vector instruction after every
// two scalar ones, where the out-of-order core takes it beside the chains;
// in larger clumps it delays them. The second block's rounds then run on
// their own. A lone last block is scheduled beside itself and its copy's
// rounds are not run. The chaining value stays in registers from one block
// to the next, off memory.
#include "sha512.hpp"
#include "sha512_constants.hpp"

#include <immintrin.h>

namespace {

// vpshufb indices that rotate each 64-bit lane right by 8 bits.
alignas(32) const std::uint8_t rotr8_indices[32] = {1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,
                                                    1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8};

// Words 2j and 2j+1 of two blocks, each big-endian word byte-swapped.
inline __m256i load_words(const std::uint8_t* first, const std::uint8_t* second) {
  const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                        7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  __m256i x = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
  x = _mm256_inserti128_si256(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
  return _mm256_shuffle_epi8(x, swap);
}

// Stores W(t) + K(t) and W(t+1) + K(t+1) of both blocks: schedule[2t],
// schedule[2t+1] for the first block, schedule[2t+2], schedule[2t+3] for
// the second.
inline void store_words(std::uint64_t* schedule, __m256i w, int t) {
  const __m256i k = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(sha512_round_constants + t)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(schedule + 2 * t), _mm256_add_epi64(w, k));
}

}  // namespace

// The text of one round on the operands named a..h, its W + K at byte
// offset `wk` from %[w], with a vector instruction (or "") after every two
// of its own: v1..v13. %[bc] and %[bn] hold b ^ c and b & c on entry and
// this round's a ^ b and a & b, the next round's, on exit; between, they
// are the round's scratch registers.
#define SHA512_ROUND_TEXT(a, b, c, d, e, f, g, h, wk, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, \
                          v11, v12, v13)                                                       \
  "sub " d ", %[bn]\n\t"                                                                       \
  "add " wk "(%[w]), " d "\n\t" v1                                                             \
  "add " h ", " d "\n\t"                                                                       \
  "and " a ", %[bc]\n\t" v2                                                                    \
  "lea (%[bc], %[bn]), " h "\n\t"                                                              \
  "rorx $14, " e ", %[bc]\n\t" v3                                                              \
  "rorx $18, " e ", %[bn]\n\t"                                                                 \
  "xor %[bn], %[bc]\n\t" v4                                                                    \
  "rorx $41, " e ", %[bn]\n\t"                                                                 \
  "xor %[bn], %[bc]\n\t" v5                                                                    \
  "andn " g ", " e ", %[bn]\n\t"                                                               \
  "add %[bn], " d "\n\t" v6                                                                    \
  "mov " e ", %[bn]\n\t"                                                                       \
  "and " f ", %[bn]\n\t" v7                                                                    \
  "add %[bn], " d "\n\t"                                                                       \
  "add %[bc], " d "\n\t" v8                                                                    \
  "add " d ", " h "\n\t"                                                                       \
  "rorx $28, " a ", %[bc]\n\t" v9                                                              \
  "rorx $34, " a ", %[bn]\n\t"                                                                 \
  "xor %[bn], %[bc]\n\t" v10                                                                   \
  "rorx $39, " a ", %[bn]\n\t"                                                                 \
  "xor %[bn], %[bc]\n\t" v11                                                                   \
  "add %[bc], " h "\n\t"                                                                       \
  "mov " a ", %[bc]\n\t" v12                                                                   \
  "xor " b ", %[bc]\n\t"                                                                       \
  "mov " a ", %[bn]\n\t" v13                                                                  \
  "and " b ", %[bn]\n\t"
#define SHA512_ROUND_SLOTS(...) SHA512_ROUND_TEXT(__VA_ARGS__)
#define SHA512_NO_VECTOR "", "", "", "", "", "", "", "", "", "", "", "", ""

// Schedule words t, t+1 of both blocks, from x0 = W(t-16), W(t-15) ... x7 =
// W(t-2), W(t-1): W(t) = sigma1(W(t-2)) + W(t-7) + sigma0(W(t-15)) +
// W(t-16), replacing x0, and W + K stored at byte offset `wk` from %[w],
// its constants at offset `k` from %[kp]. sigma0's rotation by 8 is a byte
// shuffle; the others are two shifts. Twenty-four instructions, as the
// thirteen slots of one round and eleven of the next.
#define SHA512_SCHEDULE_FIRST(x0, x1, x4, x5, x7)                                     \
  "vpalignr $8, " x0 ", " x1 ", %%ymm13\n\t", "vpsrlq $1, %%ymm13, %%ymm14\n\t",      \
      "vpsllq $63, %%ymm13, %%ymm15\n\t", "vpxor %%ymm15, %%ymm14, %%ymm14\n\t",      \
      "vpshufb %[rotr8], %%ymm13, %%ymm15\n\t", "vpxor %%ymm15, %%ymm14, %%ymm14\n\t", \
      "vpsrlq $7, %%ymm13, %%ymm15\n\t", "vpxor %%ymm15, %%ymm14, %%ymm14\n\t",       \
      "vpaddq %%ymm14, " x0 ", " x0 "\n\t", "vpalignr $8, " x4 ", " x5 ", %%ymm13\n\t", \
      "vpaddq %%ymm13, " x0 ", " x0 "\n\t", "vpsrlq $19, " x7 ", %%ymm13\n\t",        \
      "vpsllq $45, " x7 ", %%ymm14\n\t"
#define SHA512_SCHEDULE_SECOND(x0, x7, k, wk)                                                 \
  "vpxor %%ymm14, %%ymm13, %%ymm13\n\t", "vpsrlq $61, " x7 ", %%ymm14\n\t",                 \
      "vpxor %%ymm14, %%ymm13, %%ymm13\n\t", "vpsllq $3, " x7 ", %%ymm14\n\t",              \
      "vpxor %%ymm14, %%ymm13, %%ymm13\n\t", "vpsrlq $6, " x7 ", %%ymm14\n\t",              \
      "vpxor %%ymm14, %%ymm13, %%ymm13\n\t", "vpaddq %%ymm13, " x0 ", " x0 "\n\t",          \
      "vbroadcasti128 " k "(%[kp]), %%ymm13\n\t", "vpaddq %%ymm13, " x0 ", %%ymm13\n\t",     \
      "vmovdqa %%ymm13, " wk "(%[w])\n\t", "", ""

// Two rounds of the first block (W + K at byte offsets wk0, wk1) and one
// schedule step. The first round changes d and h, the second c and g.
#define SHA512_TWO_ROUNDS_SCHEDULING(a, b, c, d, e, f, g, h, wk0, wk1, x0, x1, x4, x5, x7, k, wkn) \
  asm volatile(                                                                                   \
      SHA512_ROUND_SLOTS("%[ra]", "%[rb]", "%[rc]", "%[rd]", "%[re]", "%[rf]", "%[rg]", "%[rh]",  \
                         wk0, SHA512_SCHEDULE_FIRST("%[v0]", "%[v1]", "%[v4]", "%[v5]", "%[v7]")) \
      SHA512_ROUND_SLOTS("%[rh]", "%[ra]", "%[rb]", "%[rc]", "%[rd]", "%[re]", "%[rf]", "%[rg]",  \
                         wk1, SHA512_SCHEDULE_SECOND("%[v0]", "%[v7]", k, wkn))                   \
      : [rc] "+r"(c), [rd] "+r"(d), [rg] "+r"(g), [rh] "+r"(h), [bc] "+r"(bc), [bn] "+r"(bn),    \
        [v0] "+x"(x0), "+m"(schedule)                                                             \
      : [ra] "r"(a), [rb] "r"(b), [re] "r"(e), [rf] "r"(f), [v1] "x"(x1), [v4] "x"(x4),          \
        [v5] "x"(x5), [v7] "x"(x7), [w] "r"(w), [kp] "r"(k_), "m"(sha512_round_constants),        \
        [rotr8] "m"(rotr8_indices)                                                                \
      : "cc", "xmm13", "xmm14", "xmm15")

// Two rounds on schedule words already built.
#define SHA512_TWO_ROUNDS(a, b, c, d, e, f, g, h, wk0, wk1)                                      \
  asm volatile(                                                                                  \
      SHA512_ROUND_SLOTS("%[ra]", "%[rb]", "%[rc]", "%[rd]", "%[re]", "%[rf]", "%[rg]", "%[rh]", \
                         wk0, SHA512_NO_VECTOR)                                                  \
      SHA512_ROUND_SLOTS("%[rh]", "%[ra]", "%[rb]", "%[rc]", "%[rd]", "%[re]", "%[rf]", "%[rg]", \
                         wk1, SHA512_NO_VECTOR)                                                  \
      : [rc] "+r"(c), [rd] "+r"(d), [rg] "+r"(g), [rh] "+r"(h), [bc] "+r"(bc), [bn] "+r"(bn)    \
      : [ra] "r"(a), [rb] "r"(b), [re] "r"(e), [rf] "r"(f), [w] "r"(w), "m"(schedule)           \
      : "cc")

// Sixteen rounds of the first block, building the schedule words sixteen
// ahead of them. Byte offsets: round t's W + K at 32 * (t / 2) + 8 * (t %
// 2); step s's constants at 8 * (16 + 2s), its results at 8 * (32 + 4s).
#define SHA512_SIXTEEN_ROUNDS_SCHEDULING                                                          \
  SHA512_TWO_ROUNDS_SCHEDULING(a, b, c, d, e, f, g, h, "0", "8", x0, x1, x4, x5, x7, "128", "256");   \
  SHA512_TWO_ROUNDS_SCHEDULING(g, h, a, b, c, d, e, f, "32", "40", x1, x2, x5, x6, x0, "144", "288"); \
  SHA512_TWO_ROUNDS_SCHEDULING(e, f, g, h, a, b, c, d, "64", "72", x2, x3, x6, x7, x1, "160", "320"); \
  SHA512_TWO_ROUNDS_SCHEDULING(c, d, e, f, g, h, a, b, "96", "104", x3, x4, x7, x0, x2, "176", "352"); \
  SHA512_TWO_ROUNDS_SCHEDULING(a, b, c, d, e, f, g, h, "128", "136", x4, x5, x0, x1, x3, "192", "384"); \
  SHA512_TWO_ROUNDS_SCHEDULING(g, h, a, b, c, d, e, f, "160", "168", x5, x6, x1, x2, x4, "208", "416"); \
  SHA512_TWO_ROUNDS_SCHEDULING(e, f, g, h, a, b, c, d, "192", "200", x6, x7, x2, x3, x5, "224", "448"); \
  SHA512_TWO_ROUNDS_SCHEDULING(c, d, e, f, g, h, a, b, "224", "232", x7, x0, x3, x4, x6, "240", "480")

// Sixteen rounds on schedule words already built.
#define SHA512_SIXTEEN_ROUNDS                                       \
  SHA512_TWO_ROUNDS(a, b, c, d, e, f, g, h, "0", "8");              \
  SHA512_TWO_ROUNDS(g, h, a, b, c, d, e, f, "32", "40");            \
  SHA512_TWO_ROUNDS(e, f, g, h, a, b, c, d, "64", "72");            \
  SHA512_TWO_ROUNDS(c, d, e, f, g, h, a, b, "96", "104");           \
  SHA512_TWO_ROUNDS(a, b, c, d, e, f, g, h, "128", "136");          \
  SHA512_TWO_ROUNDS(g, h, a, b, c, d, e, f, "160", "168");          \
  SHA512_TWO_ROUNDS(e, f, g, h, a, b, c, d, "192", "200");          \
  SHA512_TWO_ROUNDS(c, d, e, f, g, h, a, b, "224", "232")

void sha512_blocks_avx2(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count) {
  alignas(32) std::uint64_t schedule[2 * 80];
  std::uint64_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
  std::uint64_t s4 = state[4], s5 = state[5], s6 = state[6], s7 = state[7];
  while (count != 0) {
    const std::uint8_t* first = blocks;
    const std::uint8_t* second = count > 1 ? blocks + 128 : blocks;
    __m256i x0 = load_words(first, second), x1 = load_words(first + 16, second + 16);
    __m256i x2 = load_words(first + 32, second + 32), x3 = load_words(first + 48, second + 48);
    __m256i x4 = load_words(first + 64, second + 64), x5 = load_words(first + 80, second + 80);
    __m256i x6 = load_words(first + 96, second + 96), x7 = load_words(first + 112, second + 112);
    store_words(schedule, x0, 0);
    store_words(schedule, x1, 2);
    store_words(schedule, x2, 4);
    store_words(schedule, x3, 6);
    store_words(schedule, x4, 8);
    store_words(schedule, x5, 10);
    store_words(schedule, x6, 12);
    store_words(schedule, x7, 14);

    std::uint64_t a = s0, b = s1, c = s2, d = s3, e = s4, f = s5, g = s6, h = s7;
    std::uint64_t bc = b ^ c, bn = b & c;
    const std::uint64_t* w = schedule;
    for (const std::uint64_t* k_ = sha512_round_constants; k_ != sha512_round_constants + 64;
         k_ += 16, w += 32) {
      SHA512_SIXTEEN_ROUNDS_SCHEDULING;
    }
    SHA512_SIXTEEN_ROUNDS;
    s0 += a, s1 += b, s2 += c, s3 += d, s4 += e, s5 += f, s6 += g, s7 += h;
    if (count == 1) break;

    a = s0, b = s1, c = s2, d = s3, e = s4, f = s5, g = s6, h = s7;
    bc = b ^ c, bn = b & c;
    w = schedule + 2;
    for (int i = 0; i < 5; ++i, w += 32) {
      SHA512_SIXTEEN_ROUNDS;
    }
    s0 += a, s1 += b, s2 += c, s3 += d, s4 += e, s5 += f, s6 += g, s7 += h;
    blocks += 256;
    count -= 2;
  }
  state[0] = s0, state[1] = s1, state[2] = s2, state[3] = s3;
  state[4] = s4, state[5] = s5, state[6] = s6, state[7] = s7;
}
