// The Whirlpool block step for x86-64 processors with AVX-512 F and BW. This
// file alone is compiled with -mavx512f -mavx512bw and uses nothing inline
// from other headers but the intrinsics, so that no copy of a shared inline
// function built for it can be chosen by the linker for the portable code.
//
// The whole 8x8 state is one 512-bit register, row i in 64-bit lane i and
// column j in byte j of the lane (the block's own byte order), and so is the
// key. The round is computed as its definition reads, without tables:
//   gamma  the S-box from its 4-bit mini-boxes E, E^-1 and R, each a byte
//          shuffle over the 64 bytes at once;
//   pi     column j turned down by j rows: the lanes permuted by j, byte j
//          of each taken by a byte mask;
//   theta  row times cir(1, 1, 4, 1, 8, 5, 2, 9): byte k of a row gets
//          c[m] times byte k - m, so the row is the XOR over m of the row
//          times c[m] rotated m bytes up; the products by 2, 4 and 8 are
//          doublings in GF(2^8) modulo 0x11D, 5 and 9 sums of them.
#include "whirlpool.hpp"

#include <immintrin.h>

namespace {

// The mini-boxes of the S-box (the Whirlpool paper's final version), each
// repeated in the four 128-bit lanes of a byte shuffle.
inline __m512i nibble_table(long long low, long long high) {
  return _mm512_set4_epi64(high, low, high, low);
}

struct constants {
  __m512i e, e_inverse, r, low_nibbles, reduction;
};

inline constants make_constants() {
  // E = 1 B 9 C D 6 F 3 E 8 7 4 A 2 5 0; E^-1 its inverse;
  // R = 7 C B D E 4 9 F 6 3 8 A 2 5 1 0; byte i of each holds entry i.
  return {nibble_table(0x030F060D0C090B01, 0x0005020A0407080E),
          nibble_table(0x0A050E0B070D000F, 0x06080403010C0209),
          nibble_table(0x0F09040E0D0B0C07, 0x000105020A080306),
          _mm512_set1_epi8(0x0F), _mm512_set1_epi8(0x1D)};
}

inline __m512i gamma(__m512i x, const constants& k) {
  const __m512i high = _mm512_and_si512(_mm512_srli_epi16(x, 4), k.low_nibbles);
  const __m512i low = _mm512_and_si512(x, k.low_nibbles);
  const __m512i a = _mm512_shuffle_epi8(k.e, high);
  const __m512i b = _mm512_shuffle_epi8(k.e_inverse, low);
  const __m512i r = _mm512_shuffle_epi8(k.r, _mm512_xor_si512(a, b));
  const __m512i out_high = _mm512_shuffle_epi8(k.e, _mm512_xor_si512(a, r));
  const __m512i out_low = _mm512_shuffle_epi8(k.e_inverse, _mm512_xor_si512(b, r));
  // out_high is below 16 in each byte: the 16-bit shift keeps it in its byte.
  return _mm512_or_si512(_mm512_slli_epi16(out_high, 4), out_low);
}

// Byte j of every lane: bit 8i + j of the mask.
constexpr __mmask64 column_mask(int j) { return 0x0101010101010101ull << j; }

inline __m512i pi(__m512i x) {
  // Lane i of the result takes lane i - j, for column j (a two-source
  // permute of x with itself: g++ 12 warns of the one-source form in its
  // own header).
  const __m512i turned1 = _mm512_permutex2var_epi64(x, _mm512_set_epi64(6, 5, 4, 3, 2, 1, 0, 7), x);
  const __m512i turned2 = _mm512_permutex2var_epi64(x, _mm512_set_epi64(5, 4, 3, 2, 1, 0, 7, 6), x);
  const __m512i turned3 = _mm512_permutex2var_epi64(x, _mm512_set_epi64(4, 3, 2, 1, 0, 7, 6, 5), x);
  const __m512i turned4 = _mm512_permutex2var_epi64(x, _mm512_set_epi64(3, 2, 1, 0, 7, 6, 5, 4), x);
  const __m512i turned5 = _mm512_permutex2var_epi64(x, _mm512_set_epi64(2, 1, 0, 7, 6, 5, 4, 3), x);
  const __m512i turned6 = _mm512_permutex2var_epi64(x, _mm512_set_epi64(1, 0, 7, 6, 5, 4, 3, 2), x);
  const __m512i turned7 = _mm512_permutex2var_epi64(x, _mm512_set_epi64(0, 7, 6, 5, 4, 3, 2, 1), x);
  __m512i y = _mm512_maskz_mov_epi8(column_mask(0), x);
  y = _mm512_mask_blend_epi8(column_mask(1), y, turned1);
  __m512i z = _mm512_maskz_mov_epi8(column_mask(2), turned2);
  z = _mm512_mask_blend_epi8(column_mask(3), z, turned3);
  __m512i w = _mm512_maskz_mov_epi8(column_mask(4), turned4);
  w = _mm512_mask_blend_epi8(column_mask(5), w, turned5);
  __m512i v = _mm512_maskz_mov_epi8(column_mask(6), turned6);
  v = _mm512_mask_blend_epi8(column_mask(7), v, turned7);
  // y holds columns 0 and 1; z, w and v two more each, zeros elsewhere.
  return _mm512_ternarylogic_epi64(_mm512_or_si512(y, z), w, v, 0xFE);
}

// 2x in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1, in every byte.
inline __m512i twice(__m512i x, const constants& k) {
  const __mmask64 carry = _mm512_movepi8_mask(x);
  return _mm512_xor_si512(_mm512_add_epi8(x, x), _mm512_maskz_mov_epi8(carry, k.reduction));
}

// Each lane rotated left by n bits. The masked form, with every lane
// selected: g++ 12 warns of the unmasked one in its own header.
template <int n>
inline __m512i rotate(__m512i x) {
  return _mm512_mask_rol_epi64(x, 0xFF, x, n);
}

inline __m512i xor3(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

inline __m512i theta(__m512i b, const constants& k) {
  const __m512i b2 = twice(b, k), b4 = twice(b2, k), b8 = twice(b4, k);
  // c = (1, 1, 4, 1, 8, 5, 2, 9): row times c[m], rotated 8m bits.
  const __m512i ones = xor3(b, rotate<8>(b), rotate<24>(b));
  const __m512i fives = rotate<40>(_mm512_xor_si512(b4, b));
  const __m512i nines = rotate<56>(_mm512_xor_si512(b8, b));
  const __m512i rest = xor3(rotate<16>(b4), rotate<32>(b8),
                            rotate<48>(b2));
  return _mm512_xor_si512(ones, xor3(fives, nines, rest));
}

inline __m512i round_function(__m512i x, const constants& k) { return theta(pi(gamma(x, k)), k); }

// Each 64-bit lane's bytes reversed: the context keeps a row as a word whose
// most significant byte is column 0.
inline __m512i reverse_lanes(__m512i x) {
  const __m512i order = _mm512_set4_epi64(0x08090A0B0C0D0E0F, 0x0001020304050607,
                                          0x08090A0B0C0D0E0F, 0x0001020304050607);
  return _mm512_shuffle_epi8(x, order);
}

}  // namespace

void whirlpool_blocks_avx512(std::uint64_t h[8], const std::uint8_t* blocks, std::size_t count) {
  const constants k = make_constants();
  // The round constants c^r: row 0 is S[8(r - 1)] .. S[8r - 1], the S-box
  // taken through gamma itself on the bytes 0 .. 79.
  __m512i counting[2];
  counting[0] = _mm512_set_epi64(0x3F3E3D3C3B3A3938, 0x3736353433323130, 0x2F2E2D2C2B2A2928,
                                 0x2726252423222120, 0x1F1E1D1C1B1A1918, 0x1716151413121110,
                                 0x0F0E0D0C0B0A0908, 0x0706050403020100);
  counting[1] = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0x4F4E4D4C4B4A4948, 0x4746454443424140);
  alignas(64) std::uint64_t sboxed[16];
  _mm512_store_si512(sboxed, gamma(counting[0], k));
  _mm512_store_si512(sboxed + 8, gamma(counting[1], k));
  __m512i hash = reverse_lanes(_mm512_loadu_si512(h));
  for (; count != 0; --count, blocks += 64) {
    const __m512i m = _mm512_loadu_si512(blocks);
    __m512i key = hash;
    __m512i state = _mm512_xor_si512(m, key);
    for (int r = 0; r < 10; ++r) {
      key = _mm512_xor_si512(round_function(key, k),
                             _mm512_maskz_set1_epi64(1, static_cast<long long>(sboxed[r])));
      state = _mm512_xor_si512(round_function(state, k), key);
    }
    hash = xor3(hash, state, m);
  }
  _mm512_storeu_si512(h, reverse_lanes(hash));
}
