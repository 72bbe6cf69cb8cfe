// The CRC-32C step for x86-64 processors with AVX-512F and VPCLMULQDQ (and
// SSE4.2, which every such processor has). This file alone is compiled with
// -mavx512f -mvpclmulqdq -msse4.2 -mpclmul and uses nothing inline from
// other headers but the intrinsics and crc32_polynomial.hpp (internal
// linkage), so that no copy of a shared inline function built for it can be
// chosen by the linker for the portable code.
//
// Folding as in the SSE4.2 step (crc32c_sse42.cpp, after Intel's white paper
// "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction"), four 16-byte chunks to a 512-bit register: one VPCLMULQDQ
// pair folds four chunks at once, each by the same distance, and VPTERNLOGQ
// joins the two products and the next bytes in one instruction. Four
// registers, 256 bytes, are folded on 2048 bits at a time, so that four
// chains of carry-less products are in flight. What is left below one
// 64-byte register goes to the SSE4.2 step, which this processor has too.
#include "crc32c.hpp"

#include "crc32_polynomial.hpp"

#include <immintrin.h>

namespace {

// The reflected Castagnoli polynomial (RFC 3720 section 12.1).
constexpr std::uint32_t polynomial = 0x82F63B78;

using modulo = reflected_modulo<polynomial>;

// A 16-byte chunk with low quadword a and high quadword b, D bits before the
// chunk it is folded into, contributes clmul(a, x^(D + 31) mod P) XOR
// clmul(b, x^(D - 33) mod P) to it.
struct fold_keys {
  std::uint64_t low, high;
};

constexpr fold_keys fold_keys_for(std::uint64_t distance_bits) {
  return {modulo::x_to_the(distance_bits + 31), modulo::x_to_the(distance_bits - 33)};
}

inline __m512i broadcast_keys(fold_keys k) {
  const auto low = static_cast<long long>(k.low), high = static_cast<long long>(k.high);
  return _mm512_set_epi64(high, low, high, low, high, low, high, low);
}

// Chunk i of a register. (The unmasked extract, and the cast that takes
// chunk 0, leave g++ 12 warning of an uninitialised operand in its own
// header.)
template <int i>
inline __m128i chunk(__m512i x) {
  return _mm512_maskz_extracti32x4_epi32(0xf, x, i);
}

inline __m512i load512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

// Each chunk of `chunks` folded on by the keys' distance and XORed into the
// chunk of `next` at the same place. 0x96 is the three-way XOR.
inline __m512i fold_into(__m512i chunks, __m512i keys, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(chunks, keys, 0x00),
                                   _mm512_clmulepi64_epi128(chunks, keys, 0x11), next, 0x96);
}

inline __m128i fold128(__m128i chunk, fold_keys k) {
  const __m128i keys =
      _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
  return _mm_xor_si128(_mm_clmulepi64_si128(chunk, keys, 0x00),
                       _mm_clmulepi64_si128(chunk, keys, 0x11));
}

// Keys as compile-time constants: a guarded static would need the C++
// runtime library in the module.
constexpr fold_keys keys_2048 = fold_keys_for(2048), keys_512 = fold_keys_for(512),
                    keys_384 = fold_keys_for(384), keys_256 = fold_keys_for(256),
                    keys_128 = fold_keys_for(128);

// Below this the setup and the final reduction cost more than the SSE4.2
// step's time for the whole piece.
constexpr std::size_t shortest = 256;

}  // namespace

std::uint32_t crc32c_bytes_avx512(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  if (count < shortest) return crc32c_bytes_sse42(crc, bytes, count);
  // The register joins the message as XOR into its first four bytes.
  __m512i x0 = _mm512_xor_si512(load512(bytes),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = load512(bytes + 64), x2 = load512(bytes + 128), x3 = load512(bytes + 192);
  bytes += 256;
  count -= 256;
  const __m512i by_2048 = broadcast_keys(keys_2048);
  for (; count >= 256; bytes += 256, count -= 256) {
    x0 = fold_into(x0, by_2048, load512(bytes));
    x1 = fold_into(x1, by_2048, load512(bytes + 64));
    x2 = fold_into(x2, by_2048, load512(bytes + 128));
    x3 = fold_into(x3, by_2048, load512(bytes + 192));
  }
  const __m512i by_512 = broadcast_keys(keys_512);
  x1 = fold_into(x0, by_512, x1);
  x2 = fold_into(x1, by_512, x2);
  __m512i x = fold_into(x2, by_512, x3);
  for (; count >= 64; bytes += 64, count -= 64) x = fold_into(x, by_512, load512(bytes));
  // The register's four chunks into its last one, each folded on by its
  // distance to it.
  const __m128i folded = _mm_xor_si128(
      _mm_xor_si128(fold128(chunk<0>(x), keys_384), fold128(chunk<1>(x), keys_256)),
      _mm_xor_si128(fold128(chunk<2>(x), keys_128), chunk<3>(x)));
  // All that is left of the folded bytes is 16 bytes, whose register is the
  // CRC32 instruction's over them from zero.
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded));
  const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(folded, 1));
  crc = static_cast<std::uint32_t>(_mm_crc32_u64(_mm_crc32_u64(0, low), high));
  return count == 0 ? crc : crc32c_bytes_sse42(crc, bytes, count);
}
