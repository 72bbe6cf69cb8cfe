// The SHA-3 block step for x86 processors with AVX-512F and AVX-512VL. This
// file alone is compiled with -mavx512f -mavx512vl and runs only where the
// processor reports both and its OS saves the ZMM state (its NEEDS in
// CMakeLists.txt).
//
// Each of the 25 lanes lives in the low quadword of an XMM register of its
// own: AVX-512 has 32 of them, enough for the state, theta's D words and
// the lanes in flight, where the 16 general registers made the scalar step
// spill. The 128-bit forms of two AVX-512 instructions then shorten the
// round: VPTERNLOGQ takes chi's a ^ (~b & c) and three-way XORs of the
// column parities in one instruction each, and VPROLQ rotates in place. A
// round is 95 instructions (parities 10, D 10, adding D 25, rho 24, chi 25,
// iota 1) where the scalar round has 130 operations.
#include "sha3.hpp"
#include "sha3_keccak.hpp"

// g++ 12's AVX-512 intrinsics pass the merge operand of their unmasked forms
// as a register initialised from itself (_mm512_undefined_epi32), which its
// own uninitialised-use warnings then report at every call.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

using lane = __m128i;

// Truth tables for VPTERNLOGQ's immediate, its operands a, b, c selecting
// bits 0xF0, 0xCC, 0xAA: a ^ b ^ c, and chi's a ^ (~b & c).
constexpr int xor3 = 0x96;
constexpr int chi = 0xD2;

template <unsigned n>
[[gnu::always_inline]] inline lane rotl(lane v) {
  if constexpr (n == 0) {
    return v;
  } else {
    return _mm_rol_epi64(v, n);
  }
}

// One round from `a` into `e`, in the order of the scalar round
// (sha3_keccak.hpp): theta's D from the column parities, then one output
// row at a time, pi being a renaming of compile-time lane indices.
[[gnu::always_inline]] inline void round(const lane (&a)[25], lane (&e)[25], lane rc) {
  lane c[5], d[5];
  keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
    c[x] = _mm_ternarylogic_epi64(_mm_ternarylogic_epi64(a[x], a[x + 5], a[x + 10], xor3),
                                  a[x + 15], a[x + 20], xor3);
  });
  keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
    d[x] = _mm_xor_si128(c[(x + 4) % 5], rotl<1>(c[(x + 1) % 5]));
  });
  keccak_each(std::make_index_sequence<5>{}, [&](auto y) {
    lane b[5];
    keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
      constexpr std::size_t from = (x + 3 * y) % 5 + 5 * x;
      b[x] = rotl<keccak_rho[from]>(_mm_xor_si128(a[from], d[from % 5]));
    });
    keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
      lane out = _mm_ternarylogic_epi64(b[x], b[(x + 1) % 5], b[(x + 2) % 5], chi);
      if constexpr (y == 0 && x == 0) out = _mm_xor_si128(out, rc);
      e[x + 5 * y] = out;
    });
  });
}

inline lane load_lane(const std::uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

void sha3_blocks_avx512(std::uint64_t state[25], const std::uint8_t* blocks, std::size_t count,
                        std::size_t rate) {
  lane a[25], e[25];
  keccak_each(std::make_index_sequence<25>{}, [&](auto i) { a[i] = load_lane(
      reinterpret_cast<const std::uint8_t*>(state + i)); });
  const std::size_t lanes = rate / 8;
  for (; count != 0; --count, blocks += rate) {
    // Each lane index a compile-time constant, so that the state stays in
    // registers; the rate (at most 168 bytes, 21 lanes) decides at run time
    // which lanes take message bytes.
    keccak_each(std::make_index_sequence<21>{}, [&](auto i) {
      if (i < lanes) a[i] = _mm_xor_si128(a[i], load_lane(blocks + 8 * i));
    });
    for (unsigned r = 0; r < 24; r += 2) {
      const auto* rc = reinterpret_cast<const std::uint8_t*>(keccak_round_constants.rc + r);
      round(a, e, load_lane(rc));
      round(e, a, load_lane(rc + 8));
    }
  }
  keccak_each(std::make_index_sequence<25>{}, [&](auto i) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(state + i), a[i]);
  });
}
