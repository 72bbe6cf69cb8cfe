// The CRC-32C step for x86-64 processors with SSE4.2 and PCLMULQDQ. This
// file alone is compiled with -msse4.2 -mpclmul and uses nothing inline from
// other headers but the intrinsics and crc32_polynomial.hpp (internal
// linkage), so that no copy of a shared inline function built for it can be
// chosen by the linker for the portable code.
//
// The CRC32 instruction takes 8 bytes; Intel's processors start one a cycle
// but give its result only after three, so one register runs at a third of
// their rate (AMD's first Zen cores start only one every three cycles). A run of 3L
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

#include "crc32_polynomial.hpp"

#include <immintrin.h>

namespace {

// The reflected Castagnoli polynomial (RFC 3720 section 12.1).
constexpr std::uint32_t polynomial = 0x82F63B78;

using modulo = reflected_modulo<polynomial>;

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
  constexpr std::uint64_t over_two = modulo::x_to_the(2 * 8 * length - 33);
  constexpr std::uint64_t over_one = modulo::x_to_the(8 * length - 33);
  std::uint64_t a = crc, b = 0, c = 0;
  for (std::size_t i = 0; i < length; i += 8) {
    a = _mm_crc32_u64(a, load64(bytes + i));
    b = _mm_crc32_u64(b, load64(bytes + length + i));
    c = _mm_crc32_u64(c, load64(bytes + 2 * length + i));
  }
  const __m128i keys =
      _mm_set_epi64x(static_cast<long long>(over_one), static_cast<long long>(over_two));
  const __m128i moved_a =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)), keys, 0x00);
  const __m128i moved_b =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(b)), keys, 0x10);
  const auto folded =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(moved_a, moved_b)));
  return static_cast<std::uint32_t>(c ^ _mm_crc32_u64(0, folded));
}

// Folding (the method of Intel's white paper "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ Instruction", 2009): a 16-byte chunk A
// of the message, D bits before the chunk B, may be replaced by its remainder
// moved on to B. With A's low quadword (its first 8 bytes) a and high
// quadword b, that is clmul(a, x^(D + 31) mod P) XOR clmul(b, x^(D - 33) mod
// P), XORed into B; the products, of 95 bits, fit the chunk. Four chunks
// folded 512 bits on at a time keep four carry-less products in flight.

// The two keys of a fold over `distance_bits`, for the low and the high
// quadword.
struct fold_keys {
  std::uint64_t low, high;
};

constexpr fold_keys fold_keys_for(std::uint64_t distance_bits) {
  return {modulo::x_to_the(distance_bits + 31), modulo::x_to_the(distance_bits - 33)};
}

inline __m128i key_register(fold_keys k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

inline __m128i fold(__m128i chunk, __m128i keys) {
  return _mm_xor_si128(_mm_clmulepi64_si128(chunk, keys, 0x00),
                       _mm_clmulepi64_si128(chunk, keys, 0x11));
}

inline __m128i load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One run of (64 + 8 * streams) * rounds bytes, as parts worked on side by
// side: the first 64 * rounds bytes folded by carry-less multiplication, the
// rest as `streams` streams of 8 * rounds bytes through the CRC32
// instruction. The two kinds use different execution units, so that neither
// waits for the other; where the CRC32 instruction is slow (the first Zen
// cores take three cycles for each), the folding carries most of the bytes. The
// registers are then joined as in three_streams.
template <std::size_t rounds, std::size_t streams>
std::uint32_t fold_and_streams(std::uint32_t crc, const std::uint8_t* bytes) {
  constexpr std::size_t folded = 64 * rounds, stream = 8 * rounds;
  // Constants, not statics set at run time: a guarded static would need the
  // C++ runtime library in the module.
  constexpr fold_keys keys_512 = fold_keys_for(512), keys_128 = fold_keys_for(128);
  const __m128i by_512 = key_register(keys_512), by_128 = key_register(keys_128);
  const std::uint8_t* s = bytes + folded;
  // The register joins the message as XOR into its first four bytes.
  __m128i x0 = _mm_xor_si128(load128(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load128(bytes + 16), x2 = load128(bytes + 32), x3 = load128(bytes + 48);
  std::uint64_t r[streams];
  for (std::size_t j = 0; j < streams; ++j) r[j] = _mm_crc32_u64(0, load64(s + j * stream));
  for (std::size_t i = 1; i < rounds; ++i) {
    const std::uint8_t* p = bytes + 64 * i;
    x0 = _mm_xor_si128(fold(x0, by_512), load128(p));
    x1 = _mm_xor_si128(fold(x1, by_512), load128(p + 16));
    x2 = _mm_xor_si128(fold(x2, by_512), load128(p + 32));
    x3 = _mm_xor_si128(fold(x3, by_512), load128(p + 48));
    for (std::size_t j = 0; j < streams; ++j)
      r[j] = _mm_crc32_u64(r[j], load64(s + j * stream + 8 * i));
  }
  x1 = _mm_xor_si128(fold(x0, by_128), x1);
  x2 = _mm_xor_si128(fold(x1, by_128), x2);
  x3 = _mm_xor_si128(fold(x2, by_128), x3);
  // The folded part's register: its last 16 bytes, all that is left of it,
  // run through the CRC32 instruction from zero.
  const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(x3));
  const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(x3, 1));
  // Each register moved on over the bytes of the streams after its part:
  // the folded part's over all of them, stream j's over those after it.
  struct move_keys {
    std::uint32_t over[streams];
  };
  static constexpr move_keys keys = [] {
    move_keys k{};
    for (std::size_t j = 0; j < streams; ++j) k.over[j] = modulo::x_to_the((streams - j) * 8 * stream - 33);
    return k;
  }();
  const auto folded_crc = _mm_crc32_u64(_mm_crc32_u64(0, low), high);
  __m128i moved = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(folded_crc)),
                                       _mm_cvtsi32_si128(static_cast<int>(keys.over[0])), 0x00);
  for (std::size_t j = 0; j + 1 < streams; ++j)
    moved = _mm_xor_si128(
        moved, _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(r[j])),
                                    _mm_cvtsi32_si128(static_cast<int>(keys.over[j + 1])), 0x00));
  const auto joined = static_cast<std::uint64_t>(_mm_cvtsi128_si64(moved));
  return static_cast<std::uint32_t>(r[streams - 1] ^ _mm_crc32_u64(0, joined));
}

// 46 rounds beside three streams are 4048 bytes: one 4096-byte read block
// but for 48 bytes. Three streams of 128 bytes take most of what a piece of
// another size leaves.
constexpr std::size_t long_rounds = 46;
constexpr std::size_t long_streams = 3;
constexpr std::size_t short_stream = 128;

}  // namespace

std::uint32_t crc32c_bytes_sse42(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  constexpr std::size_t long_run = (64 + 8 * long_streams) * long_rounds;
  while (count >= long_run) {
    crc = fold_and_streams<long_rounds, long_streams>(crc, bytes);
    bytes += long_run;
    count -= long_run;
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
