// The CRC-32C step for x86-64 processors with SSE4.2 and PCLMULQDQ. This
// file alone is compiled with -msse4.2 -mpclmul and uses nothing inline from
// other headers but the intrinsics, so that no copy of a shared inline
// function built for it can be chosen by the linker for the portable code.
//
// The CRC32 instruction takes 8 bytes a cycle but gives its result only
// after three, so one register runs at a third of its rate. A run of 3L
// bytes is therefore taken as three streams of L bytes, each in a register
// of its own, the first starting from the message's register and the others
// from zero. The CRC is linear: the register after all 3L bytes is the first
// stream's register moved on over 2L zero bytes, XOR the second's moved on
// over L zero bytes, XOR the third's. Moving a register r on over n zero bits
// is r * x^n mod P; a carry-less product of r with the constant
// x^(n - 33) mod P, run through the CRC32 instruction from zero (which
// multiplies by x^32 and reduces, the product of two bit-reflected numbers
// being one degree short), gives exactly that.
#include "crc32c.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

namespace {

// The reflected Castagnoli polynomial (RFC 3720 section 12.1).
constexpr std::uint32_t polynomial = 0x82F63B78;

// Polynomials modulo P, bit-reflected: bit 31 - d holds the coefficient of
// x^d.
constexpr std::uint32_t times_x(std::uint32_t a) { return (a >> 1) ^ ((a & 1) ? polynomial : 0); }

constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (int bit = 0; bit < 32; ++bit) {  // b's coefficients from x^31 down
    product = times_x(product);
    if ((b >> bit) & 1) product ^= a;
  }
  return product;
}

constexpr std::uint32_t x_to_the(std::uint64_t n) {
  std::uint32_t result = 0x80000000;  // 1
  std::uint32_t power = 0x40000000;   // x
  for (; n != 0; n >>= 1) {
    if (n & 1) result = multiply(result, power);
    power = multiply(power, power);
  }
  return result;
}

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t x;
  __builtin_memcpy(&x, p, sizeof x);
  return x;
}

// Three streams of `length` bytes (a multiple of 8) from `bytes`.
template <std::size_t length>
std::uint32_t three_streams(std::uint32_t crc, const std::uint8_t* bytes) {
  static_assert(length % 8 == 0);
  // Low quadword: moves the first stream on over 2L bytes; high: the
  // second over L bytes.
  constexpr std::uint64_t over_two = x_to_the(2 * 8 * length - 33);
  constexpr std::uint64_t over_one = x_to_the(8 * length - 33);
  std::uint64_t a = crc, b = 0, c = 0;
  for (std::size_t i = 0; i < length; i += 8) {
    a = _mm_crc32_u64(a, load64(bytes + i));
    b = _mm_crc32_u64(b, load64(bytes + length + i));
    c = _mm_crc32_u64(c, load64(bytes + 2 * length + i));
  }
  const __m128i keys = _mm_set_epi64x(static_cast<long long>(over_one),
                                      static_cast<long long>(over_two));
  const __m128i moved_a = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)), keys, 0x00);
  const __m128i moved_b = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(b)), keys, 0x10);
  const auto folded = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(moved_a, moved_b)));
  return static_cast<std::uint32_t>(c ^ _mm_crc32_u64(0, folded));
}

// Stream lengths: three long streams fill one 4096-byte read block but for
// 16 bytes; the short ones take most of what a piece of another size leaves.
constexpr std::size_t long_stream = 1360;
constexpr std::size_t short_stream = 128;

}  // namespace

std::uint32_t crc32c_bytes_sse42(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  while (count >= 3 * long_stream) {
    crc = three_streams<long_stream>(crc, bytes);
    bytes += 3 * long_stream;
    count -= 3 * long_stream;
  }
  while (count >= 3 * short_stream) {
    crc = three_streams<short_stream>(crc, bytes);
    bytes += 3 * short_stream;
    count -= 3 * short_stream;
  }
  std::uint64_t c = crc;
  for (; count >= 8; bytes += 8, count -= 8) c = _mm_crc32_u64(c, load64(bytes));
  crc = static_cast<std::uint32_t>(c);
  for (; count > 0; ++bytes, --count) crc = _mm_crc32_u8(crc, *bytes);
  return crc;
}

#endif
