// The accumulate and scramble steps of XXH3's long-input path for x86
// processors with AVX2, four lanes to a register: a stripe is two loads.
// This file alone is compiled with -mavx2 and uses nothing inline from other
// headers but the intrinsics, so that no copy of a shared inline function
// built for it can be chosen by the linker for the portable code.
#include "xxh3.hpp"

#include <immintrin.h>

namespace {

// PRIME32_1 of the xxHash algorithm document.
constexpr int prime32_1 = static_cast<int>(0x9E3779B1);

inline __m256i load(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

void xxh3_accumulate_avx2(std::uint64_t acc[8], const std::uint8_t* stripes,
                          const std::uint8_t* secret, std::size_t count) {
  auto* a = reinterpret_cast<__m256i*>(acc);
  __m256i a0 = _mm256_loadu_si256(a), a1 = _mm256_loadu_si256(a + 1);
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t* s = stripes + n * xxh3_stripe_size;
    const std::uint8_t* k = secret + 8 * n;
    // Per lane: the product of the low and high halves of lane ^ key, plus
    // the neighbouring lane (the two 64-bit halves of each 128-bit half
    // swapped).
#define HASHRUN_XXH3_LANES(acc, at)                                                \
  do {                                                                             \
    const __m256i data = load(s + (at));                                           \
    const __m256i mixed = _mm256_xor_si256(data, load(k + (at)));                  \
    const __m256i product = _mm256_mul_epu32(mixed, _mm256_srli_epi64(mixed, 32)); \
    const __m256i swapped = _mm256_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2));   \
    acc = _mm256_add_epi64(acc, _mm256_add_epi64(product, swapped));               \
  } while (0)
    HASHRUN_XXH3_LANES(a0, 0);
    HASHRUN_XXH3_LANES(a1, 32);
#undef HASHRUN_XXH3_LANES
  }
  _mm256_storeu_si256(a, a0);
  _mm256_storeu_si256(a + 1, a1);
}

void xxh3_scramble_avx2(std::uint64_t acc[8], const std::uint8_t* secret) {
  const __m256i prime = _mm256_set1_epi32(prime32_1);
  auto* a = reinterpret_cast<__m256i*>(acc);
  for (int i = 0; i < 2; ++i) {
    __m256i x = _mm256_loadu_si256(a + i);
    x = _mm256_xor_si256(x, _mm256_srli_epi64(x, 47));
    x = _mm256_xor_si256(x, load(secret + 32 * i));
    // The 64-bit product with a 32-bit constant from two 32 x 32 products.
    const __m256i low = _mm256_mul_epu32(x, prime);
    const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), prime);
    _mm256_storeu_si256(a + i, _mm256_add_epi64(low, _mm256_slli_epi64(high, 32)));
  }
}
