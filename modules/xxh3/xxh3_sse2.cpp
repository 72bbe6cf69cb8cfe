// The accumulate and scramble steps of XXH3's long-input path for x86
// processors with SSE2, two lanes to a register. This file alone is
// compiled with -msse2 and uses nothing inline from other headers but the
// intrinsics, so that no copy of a shared inline function built for it can
// be chosen by the linker for the portable code.
#include "xxh3.hpp"

#include <emmintrin.h>

namespace {

// PRIME32_1 of the xxHash algorithm document.
constexpr int prime32_1 = static_cast<int>(0x9E3779B1);

inline __m128i load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

void xxh3_accumulate_sse2(std::uint64_t acc[8], const std::uint8_t* stripes,
                          const std::uint8_t* secret, std::size_t count) {
  auto* a = reinterpret_cast<__m128i*>(acc);
  __m128i a0 = _mm_loadu_si128(a), a1 = _mm_loadu_si128(a + 1);
  __m128i a2 = _mm_loadu_si128(a + 2), a3 = _mm_loadu_si128(a + 3);
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t* s = stripes + n * xxh3_stripe_size;
    const std::uint8_t* k = secret + 8 * n;
    // Per lane: the product of the low and high halves of lane ^ key, plus
    // the neighbouring lane (the two 64-bit halves swapped).
#define HASHRUN_XXH3_LANES(acc, at)                                           \
  do {                                                                        \
    const __m128i data = load(s + (at));                                      \
    const __m128i mixed = _mm_xor_si128(data, load(k + (at)));                \
    const __m128i product = _mm_mul_epu32(mixed, _mm_srli_epi64(mixed, 32));  \
    const __m128i swapped = _mm_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2)); \
    acc = _mm_add_epi64(acc, _mm_add_epi64(product, swapped));                \
  } while (0)
    HASHRUN_XXH3_LANES(a0, 0);
    HASHRUN_XXH3_LANES(a1, 16);
    HASHRUN_XXH3_LANES(a2, 32);
    HASHRUN_XXH3_LANES(a3, 48);
#undef HASHRUN_XXH3_LANES
  }
  _mm_storeu_si128(a, a0);
  _mm_storeu_si128(a + 1, a1);
  _mm_storeu_si128(a + 2, a2);
  _mm_storeu_si128(a + 3, a3);
}

void xxh3_scramble_sse2(std::uint64_t acc[8], const std::uint8_t* secret) {
  const __m128i prime = _mm_set1_epi32(prime32_1);
  auto* a = reinterpret_cast<__m128i*>(acc);
  for (int i = 0; i < 4; ++i) {
    __m128i x = _mm_loadu_si128(a + i);
    x = _mm_xor_si128(x, _mm_srli_epi64(x, 47));
    x = _mm_xor_si128(x, load(secret + 16 * i));
    // The 64-bit product with a 32-bit constant from two 32 x 32 products.
    const __m128i low = _mm_mul_epu32(x, prime);
    const __m128i high = _mm_mul_epu32(_mm_srli_epi64(x, 32), prime);
    _mm_storeu_si128(a + i, _mm_add_epi64(low, _mm_slli_epi64(high, 32)));
  }
}
