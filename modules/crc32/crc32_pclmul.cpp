// The CRC-32 step for x86-64 processors with PCLMULQDQ. This file alone is
// compiled with -mpclmul and uses nothing inline from other headers but the
// intrinsics and crc32_polynomial.hpp (internal linkage), so that no copy of
// a shared inline function built for it can be chosen by the linker for the
// portable code.
//
// Folding (the method of Intel's white paper "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ Instruction", 2009): the CRC is
// linear, and a 16-byte chunk A of the message, D bits before the chunk B,
// may be replaced by its remainder moved on to B. With A's low quadword (its
// first 8 bytes) a and high quadword b, that is clmul(a, x^(D + 31) mod P)
// XOR clmul(b, x^(D - 33) mod P), XORed into B; the products, of 95 bits,
// fit the chunk (the product of two bit-reflected numbers comes out one
// degree short, hence 31 and 33 rather than 32). Four chunks folded 512 bits
// on at a time keep eight carry-less products in flight; at the end they
// are folded into one, and its 16 bytes, run through the table from a zero
// register, give the register of everything folded.
#include "crc32.hpp"

#include "crc32_polynomial.hpp"

#include <immintrin.h>

#include <array>

namespace {

// The reflected ISO 3309 polynomial.
constexpr std::uint32_t polynomial = 0xEDB88320;

using modulo = reflected_modulo<polynomial>;

// The byte-at-a-time table, for the folded chunk and the bytes after it.
constexpr std::array<std::uint32_t, 256> byte_table = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = modulo::times_x(crc);
    t[i] = crc;
  }
  return t;
}();

inline std::uint32_t bytewise(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  for (; count != 0; --count, ++bytes) crc = (crc >> 8) ^ byte_table[(crc ^ *bytes) & 0xFF];
  return crc;
}

// The two keys of a fold, for the low and the high quadword.
inline __m128i fold_keys(std::uint64_t low, std::uint64_t high) {
  return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

inline __m128i fold(__m128i chunk, __m128i keys) {
  return _mm_xor_si128(_mm_clmulepi64_si128(chunk, keys, 0x00),
                       _mm_clmulepi64_si128(chunk, keys, 0x11));
}

inline __m128i load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

std::uint32_t crc32_bytes_pclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  if (count >= 128) {
    // Constants, not statics set at run time: a guarded static would need
    // the C++ runtime library in the module.
    constexpr std::uint64_t k512_low = modulo::x_to_the(512 + 31), k512_high = modulo::x_to_the(512 - 33);
    constexpr std::uint64_t k128_low = modulo::x_to_the(128 + 31), k128_high = modulo::x_to_the(128 - 33);
    const __m128i by_512 = fold_keys(k512_low, k512_high);
    const __m128i by_128 = fold_keys(k128_low, k128_high);
    // The register joins the message as XOR into its first four bytes.
    __m128i x0 = _mm_xor_si128(load128(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = load128(bytes + 16), x2 = load128(bytes + 32), x3 = load128(bytes + 48);
    bytes += 64;
    count -= 64;
    for (; count >= 64; bytes += 64, count -= 64) {
      x0 = _mm_xor_si128(fold(x0, by_512), load128(bytes));
      x1 = _mm_xor_si128(fold(x1, by_512), load128(bytes + 16));
      x2 = _mm_xor_si128(fold(x2, by_512), load128(bytes + 32));
      x3 = _mm_xor_si128(fold(x3, by_512), load128(bytes + 48));
    }
    x1 = _mm_xor_si128(fold(x0, by_128), x1);
    x2 = _mm_xor_si128(fold(x1, by_128), x2);
    x3 = _mm_xor_si128(fold(x2, by_128), x3);
    for (; count >= 16; bytes += 16, count -= 16) x3 = _mm_xor_si128(fold(x3, by_128), load128(bytes));
    alignas(16) std::uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), x3);
    crc = bytewise(0, last, sizeof last);
  }
  return bytewise(crc, bytes, count);
}
