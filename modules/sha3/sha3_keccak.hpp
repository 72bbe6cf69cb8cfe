// Keccak-f[1600] of FIPS 202 section 3.4 and the absorbing of whole blocks,
// written once for the block steps sha3_blocks_portable and
// sha3_blocks_bmi2; sha3_blocks_avx512 takes its constants and its
// compile-time loop from here and has a round of its own. Each of their
// files includes this header and is compiled with its own flags.
// Everything here has internal linkage, so that the linker can never hand
// the portable step a copy compiled for BMI1/BMI2 or AVX-512.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The round constants RC of FIPS 202 section 3.2.5 (Algorithms 5 and 6):
// bit 2^j - 1 of round i's constant is rc(j + 7i), for j = 0 .. 6, where
// rc(t) is the output of the degree-8 LFSR with feedback x^8 + x^6 + x^5 + x^4 + 1.
constexpr bool keccak_rc_bit(unsigned t) {
  unsigned r = 0x01;  // R = 10000000, bit k of r holding R[k]
  for (unsigned i = 1; i <= t % 255; ++i) {
    const unsigned r8 = (r >> 7) & 1;  // R[8] after the shift is R[7] before it
    r = (r << 1) & 0xFF;
    if (r8) r ^= 0x71;  // R[0], R[4], R[5], R[6] each take R[8]
  }
  return r & 1;
}

constexpr std::uint64_t keccak_round_constant(unsigned round) {
  std::uint64_t rc = 0;
  for (unsigned j = 0; j <= 6; ++j)
    if (keccak_rc_bit(j + 7 * round)) rc |= std::uint64_t{1} << ((1u << j) - 1);
  return rc;
}

constexpr auto keccak_round_constants = [] {
  struct table {
    std::uint64_t rc[24];
  } t{};
  for (unsigned i = 0; i < 24; ++i) t.rc[i] = keccak_round_constant(i);
  return t;
}();
static_assert(keccak_round_constants.rc[0] == 0x0000000000000001);
static_assert(keccak_round_constants.rc[23] == 0x8000000080008008);

// The rho offsets of FIPS 202 table 2, reduced mod 64, for lane x + 5y.
constexpr unsigned keccak_rho[25] = {
    0,  1,  62, 28, 27,  // y = 0
    36, 44, 6,  55, 20,  // y = 1
    3,  10, 43, 25, 39,  // y = 2
    41, 45, 15, 21, 8,   // y = 3
    18, 2,  61, 56, 14,  // y = 4
};

template <unsigned n>
inline std::uint64_t keccak_rotl(std::uint64_t v) {
  if constexpr (n == 0) {
    return v;
  } else {
    return (v << n) | (v >> (64 - n));
  }
}

template <std::size_t... i, typename F>
[[gnu::always_inline]] inline void keccak_each(std::index_sequence<i...>, F&& f) {
  (f(std::integral_constant<std::size_t, i>{}), ...);
}

// One round Rnd = iota . chi . pi . rho . theta from `a` into `e`. Every
// lane index is a compile-time constant, so pi is only a renaming: output
// lane (x, y) of pi is input lane (x + 3y mod 5, x) (FIPS 202 section
// 3.2.3), rotated first by rho. The round works one output row at a time
// and takes the column parities of theta in `c`, leaving there those of
// its own output for the next round, each lane added as it is made: only
// a row's five lanes, the parities and theta's five D words are live at
// once, and no lane is read twice for the parities.
[[gnu::always_inline]] inline void keccak_round(const std::uint64_t (&a)[25],
                                                std::uint64_t (&e)[25], std::uint64_t (&c)[5],
                                                std::uint64_t rc) {
  std::uint64_t d[5];
  keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
    d[x] = c[(x + 4) % 5] ^ keccak_rotl<1>(c[(x + 1) % 5]);
  });
  keccak_each(std::make_index_sequence<5>{}, [&](auto y) {
    std::uint64_t b[5];
    keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
      constexpr std::size_t from = (x + 3 * y) % 5 + 5 * x;
      b[x] = keccak_rotl<keccak_rho[from]>(a[from] ^ d[from % 5]);
    });
    // chi: a lane takes the AND of the next lane's complement with the
    // one after; with BMI1 that is one ANDN.
    keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
      std::uint64_t lane = b[x] ^ (~b[(x + 1) % 5] & b[(x + 2) % 5]);
      if constexpr (y == 0 && x == 0) lane ^= rc;
      e[x + 5 * y] = lane;
      if constexpr (y == 0) {
        c[x] = lane;
      } else {
        c[x] ^= lane;
      }
    });
  });
}

inline std::uint64_t keccak_load_lane(const std::uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
#else
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
#endif
}

// The whole-block absorbing of the sha3_blocks_fn contract (sha3.hpp): the
// state is held in locals across all `count` blocks, the message lanes are
// read straight from the caller's bytes.
[[gnu::flatten]] inline void keccak_absorb_blocks(std::uint64_t state[25],
                                                  const std::uint8_t* blocks, std::size_t count,
                                                  std::size_t rate) {
  std::uint64_t a[25], e[25];
  std::memcpy(a, state, sizeof a);
  const std::size_t lanes = rate / 8;
  for (; count != 0; --count, blocks += rate) {
    for (std::size_t i = 0; i < lanes; ++i) a[i] ^= keccak_load_lane(blocks + 8 * i);
    std::uint64_t c[5];
    keccak_each(std::make_index_sequence<5>{}, [&](auto x) {
      c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    });
    for (unsigned r = 0; r < 24; r += 2) {
      keccak_round(a, e, c, keccak_round_constants.rc[r]);
      keccak_round(e, a, c, keccak_round_constants.rc[r + 1]);
    }
  }
  std::memcpy(state, a, sizeof a);
}

}  // namespace
