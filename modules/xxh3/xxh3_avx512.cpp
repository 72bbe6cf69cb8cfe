// The accumulate and scramble steps of XXH3's long-input path for x86
// processors with AVX-512F: the eight lanes of a stripe are one 512-bit
// register, so a stripe is one load of data and one of secret. This file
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

}  // namespace

void xxh3_accumulate_avx512(std::uint64_t acc[8], const std::uint8_t* stripes,
                            const std::uint8_t* secret, std::size_t count) {
  __m512i a = _mm512_loadu_si512(acc);
  for (std::size_t n = 0; n < count; ++n) {
    const __m512i data = load(stripes + n * xxh3_stripe_size);
    const __m512i mixed = _mm512_xor_si512(data, load(secret + 8 * n));
    // Per lane: the product of the low and high halves of lane ^ key, plus
    // the neighbouring lane (the two 64-bit halves of each 128-bit quarter
    // swapped).
    const __m512i product = _mm512_mul_epu32(mixed, _mm512_srli_epi64(mixed, 32));
    const __m512i swapped = _mm512_shuffle_epi32(data, _MM_PERM_BADC);
    a = _mm512_add_epi64(a, _mm512_add_epi64(product, swapped));
  }
  _mm512_storeu_si512(acc, a);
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
