// The accumulate and scramble steps of XXH3's long-input path for x86
// processors with AVX-512F: the eight lanes of a stripe are one 512-bit
// register. This file
// alone is compiled with -mavx512f and uses nothing inline from other
// headers but the intrinsics, so that no copy of a shared inline function
// built for it can be chosen by the linker for the portable code.
#include "xxh3.hpp"

// g++ 12's AVX-512 intrinsics pass the merge operand of their unmasked forms
// as a register initialised from itself (_mm512_undefined_epi32), which its
// own uninitialised-use warnings then report at every call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

// PRIME32_1 of the xxHash algorithm document.
constexpr int prime32_1 = static_cast<int>(0x9E3779B1);

inline __m512i load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

// The quadwords 8 * part .. 8 * part + 7 of `quadwords` quadwords from p,
// zero past the end: a masked load reads nothing it leaves out.
inline __m512i load_part(const std::uint8_t* p, std::size_t part, std::size_t quadwords) {
  const std::size_t have = quadwords > 8 * part ? quadwords - 8 * part : 0;
  const auto mask = static_cast<__mmask8>(have >= 8 ? 0xff : (1u << have) - 1);
  return _mm512_maskz_loadu_epi64(mask, p + 64 * part);
}

// Fewer stripes than this at the end of a count go one at a time.
constexpr std::size_t shortest_group = 4;

}  // namespace

// The secret of stripe n starts 8 bytes after that of stripe n - 1, so most
// of them straddle two cache lines; loaded one a stripe, those split loads
// set the rate. Instead the secret of eight stripes is loaded as two
// registers, and stripe n's taken from them by one VALIGNQ. The stripes go
// eight at a time, their products summed as a tree and not one after
// another into the accumulators; in a last group of four to seven stripes
// the stripes past the end are masked out: neither read nor added. Stripe data is summed on its own and its halves swapped once
// at the end, since the swap is the same permutation of every lane.
void xxh3_accumulate_avx512(std::uint64_t acc[8], const std::uint8_t* stripes,
                            const std::uint8_t* secret, std::size_t count) {
  // The accumulators are read only at the end: the last call's store to
  // them is then not waited for until all products are made.
  __m512i products = _mm512_setzero_si512(), data_sum = _mm512_setzero_si512();
  const std::size_t quadwords = count + 7;  // of secret, for all `count` stripes
  __m512i low = load_part(secret, 0, quadwords);
  std::size_t group = 0;
  for (; group < count && count - group >= shortest_group; group += 8) {
    const __m512i high = load_part(secret, group / 8 + 1, quadwords);
    const std::uint8_t* s = stripes + group * xxh3_stripe_size;
    const std::size_t in_group = count - group;
    __m512i product[8], data[8];
#define HASHRUN_XXH3_STRIPE(k)                                                               \
  do {                                                                                       \
    const auto mask = static_cast<__mmask8>(in_group > (k) ? 0xff : 0);                      \
    data[k] = _mm512_maskz_loadu_epi64(mask, s + (k) * xxh3_stripe_size);                    \
    const __m512i key = (k) == 0 ? low : _mm512_alignr_epi64(high, low, (k) & 7);            \
    /* Per lane: the product of the low and high halves of lane ^ key. */                    \
    const __m512i mixed = _mm512_xor_si512(data[k], key);                                    \
    product[k] = _mm512_maskz_mul_epu32(static_cast<__mmask16>(mask ? 0xffff : 0), mixed,    \
                                        _mm512_srli_epi64(mixed, 32));                       \
  } while (0)
    HASHRUN_XXH3_STRIPE(0);
    HASHRUN_XXH3_STRIPE(1);
    HASHRUN_XXH3_STRIPE(2);
    HASHRUN_XXH3_STRIPE(3);
    HASHRUN_XXH3_STRIPE(4);
    HASHRUN_XXH3_STRIPE(5);
    HASHRUN_XXH3_STRIPE(6);
    HASHRUN_XXH3_STRIPE(7);
#undef HASHRUN_XXH3_STRIPE
    const auto sum8 = [](const __m512i (&v)[8]) {
      return _mm512_add_epi64(
          _mm512_add_epi64(_mm512_add_epi64(v[0], v[1]), _mm512_add_epi64(v[2], v[3])),
          _mm512_add_epi64(_mm512_add_epi64(v[4], v[5]), _mm512_add_epi64(v[6], v[7])));
    };
    products = _mm512_add_epi64(products, sum8(product));
    data_sum = _mm512_add_epi64(data_sum, sum8(data));
    low = high;
  }
  // A group of one to three stripes costs less one stripe at a time, each
  // with its own secret load, than as eight with most masked out.
  for (; group < count; ++group) {
    const __m512i data = load(stripes + group * xxh3_stripe_size);
    const __m512i mixed = _mm512_xor_si512(data, load(secret + 8 * group));
    products = _mm512_add_epi64(products, _mm512_mul_epu32(mixed, _mm512_srli_epi64(mixed, 32)));
    data_sum = _mm512_add_epi64(data_sum, data);
  }
  // Each lane also takes its neighbour's data: the two 64-bit halves of each
  // 128-bit quarter swapped.
  _mm512_storeu_si512(acc, _mm512_add_epi64(
                                _mm512_loadu_si512(acc),
                                _mm512_add_epi64(products, _mm512_shuffle_epi32(data_sum, _MM_PERM_BADC))));
}

void xxh3_scramble_avx512(std::uint64_t acc[8], const std::uint8_t* secret) {
  const __m512i prime = _mm512_set1_epi32(prime32_1);
  __m512i x = _mm512_loadu_si512(acc);
  // x ^ (x >> 47) ^ secret in one instruction (0x96: the three-way XOR).
  x = _mm512_ternarylogic_epi64(x, _mm512_srli_epi64(x, 47), load(secret), 0x96);
  // The 64-bit product with a 32-bit constant from two 32 x 32 products.
  const __m512i low = _mm512_mul_epu32(x, prime);
  const __m512i high = _mm512_mul_epu32(_mm512_srli_epi64(x, 32), prime);
  _mm512_storeu_si512(acc, _mm512_add_epi64(low, _mm512_slli_epi64(high, 32)));
}
