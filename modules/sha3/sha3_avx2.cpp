// The SHA-3 block step for x86 processors with AVX2, one stream at a time.
// This file alone is compiled with -mavx2 and runs only where the processor
// and the OS offer the YMM registers (see sha3_avx2_usable).
//
// Each row y of the state (FIPS 202 section 3.1.2) is held twice in YMM
// registers: lo = lanes x = 0..3, hi = lanes x = 1..4. With both, theta's
// neighbouring columns and chi's two neighbours of every lane are a
// 128-bit lane swap and a byte alignment away, and rho is one pair of
// variable shifts per register. pi, which sends row x of its input to
// column x of its output (section 3.2.3), goes through a small scratch
// array: the rows are stored and each output row read back lane by lane.
#include "sha3.hpp"
#include "sha3_keccak.hpp"

#include <immintrin.h>

namespace {

struct row {
  __m256i lo, hi;
};

// Lanes x + 2 .. x + 5 and x + 3 .. x + 6 (mod 5) of a row, for x = 0.
inline __m256i from_2(__m256i lo, __m256i hi) {
  const __m256i from_3 = _mm256_permute2x128_si256(hi, lo, 0x21);
  return _mm256_alignr_epi8(from_3, hi, 8);
}

inline __m256i rotl(__m256i v, __m256i left, __m256i right) {
  return _mm256_or_si256(_mm256_sllv_epi64(v, left), _mm256_srlv_epi64(v, right));
}

constexpr auto rho_counts = [] {
  struct table {
    alignas(32) std::uint64_t left_lo[5][4], right_lo[5][4], left_hi[5][4], right_hi[5][4];
  } t{};
  for (unsigned y = 0; y < 5; ++y) {
    for (unsigned i = 0; i < 4; ++i) {
      t.left_lo[y][i] = keccak_rho[5 * y + i];
      t.right_lo[y][i] = 64 - keccak_rho[5 * y + i];
      t.left_hi[y][i] = keccak_rho[5 * y + i + 1];
      t.right_hi[y][i] = 64 - keccak_rho[5 * y + i + 1];
    }
  }
  return t;
}();

inline __m256i load_counts(const std::uint64_t (&c)[4]) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(c));
}

[[gnu::always_inline]] inline void keccak_round_avx2(row (&s)[5], std::uint64_t rc) {
  // theta: column parities C, in both forms.
  __m256i c_lo = s[0].lo, c_hi = s[0].hi;
  for (unsigned y = 1; y < 5; ++y) {
    c_lo = _mm256_xor_si256(c_lo, s[y].lo);
    c_hi = _mm256_xor_si256(c_hi, s[y].hi);
  }
  // D[x] = C[x - 1] ^ rot(C[x + 1], 1), for x = 0..3 and x = 1..4.
  const __m256i c_m1 = _mm256_alignr_epi8(c_lo, _mm256_permute2x128_si256(c_hi, c_lo, 0x21), 8);
  const __m256i c_p1_hi = from_2(c_lo, c_hi);
  const __m256i d_lo =
      _mm256_xor_si256(c_m1, _mm256_or_si256(_mm256_add_epi64(c_hi, c_hi), _mm256_srli_epi64(c_hi, 63)));
  const __m256i d_hi = _mm256_xor_si256(
      c_lo, _mm256_or_si256(_mm256_add_epi64(c_p1_hi, c_p1_hi), _mm256_srli_epi64(c_p1_hi, 63)));

  // theta's additions and rho, stored in rows of eight for pi.
  alignas(32) std::uint64_t b[5][8];
  for (unsigned y = 0; y < 5; ++y) {
    const __m256i lo = rotl(_mm256_xor_si256(s[y].lo, d_lo), load_counts(rho_counts.left_lo[y]),
                            load_counts(rho_counts.right_lo[y]));
    const __m256i hi = rotl(_mm256_xor_si256(s[y].hi, d_hi), load_counts(rho_counts.left_hi[y]),
                            load_counts(rho_counts.right_hi[y]));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b[y]), lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b[y] + 1), hi);
  }

  // pi: lane (x, y) of the output is lane (x + 3y mod 5, x) of the input;
  // then chi along each output row, and iota on lane (0, 0).
  for (unsigned y = 0; y < 5; ++y) {
    const std::uint64_t p0 = b[0][(3 * y) % 5], p1 = b[1][(1 + 3 * y) % 5],
                        p2 = b[2][(2 + 3 * y) % 5], p3 = b[3][(3 + 3 * y) % 5],
                        p4 = b[4][(4 + 3 * y) % 5];
    const __m256i lo = _mm256_set_epi64x(static_cast<long long>(p3), static_cast<long long>(p2),
                                         static_cast<long long>(p1), static_cast<long long>(p0));
    const __m256i hi = _mm256_set_epi64x(static_cast<long long>(p4), static_cast<long long>(p3),
                                         static_cast<long long>(p2), static_cast<long long>(p1));
    const __m256i n2 = from_2(lo, hi);
    const __m256i n3 = _mm256_permute2x128_si256(hi, lo, 0x21);
    s[y].lo = _mm256_xor_si256(lo, _mm256_andnot_si256(hi, n2));
    s[y].hi = _mm256_xor_si256(hi, _mm256_andnot_si256(n2, n3));
  }
  s[0].lo = _mm256_xor_si256(s[0].lo, _mm256_set_epi64x(0, 0, 0, static_cast<long long>(rc)));
}

}  // namespace

void sha3_blocks_avx2(std::uint64_t state[25], const std::uint8_t* blocks, std::size_t count,
                      std::size_t rate) {
  const std::size_t lanes = rate / 8;
  for (; count != 0; --count, blocks += rate) {
    for (std::size_t i = 0; i < lanes; ++i) state[i] ^= keccak_load_lane(blocks + 8 * i);
    row s[5];
    for (unsigned y = 0; y < 5; ++y) {
      s[y].lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 5 * y));
      s[y].hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 5 * y + 1));
    }
    for (unsigned r = 0; r < 24; ++r) keccak_round_avx2(s, keccak_round_constants.rc[r]);
    for (unsigned y = 0; y < 5; ++y) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 5 * y), s[y].lo);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 5 * y + 1), s[y].hi);
    }
  }
}
