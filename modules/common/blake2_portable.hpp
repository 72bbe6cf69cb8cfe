// The BLAKE2 compression function F of RFC 7693 section 3.2 in plain C++,
// once for BLAKE2b (64-bit words, rotations 32, 24, 16, 63, 12 rounds) and
// BLAKE2s (32-bit words, rotations 16, 12, 8, 7, 10 rounds). The rounds are
// unrolled from templates, so that every message word index comes from the
// schedule table at compile time and the sixteen working words stay in
// registers. For the portable steps alone: it includes byte_order.hpp.
#pragma once

#include "blake2_sigma.hpp"
#include "byte_order.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace blake2_portable {

#if defined(__GNUC__)
#define BLAKE2_PORTABLE_INLINE inline __attribute__((always_inline))
#else
#define BLAKE2_PORTABLE_INLINE inline
#endif

template <class W>
BLAKE2_PORTABLE_INLINE W rotr(W x, int n) {
  return static_cast<W>((x >> n) | (x << (8 * sizeof(W) - n)));
}

template <class W>
BLAKE2_PORTABLE_INLINE W load_le(const std::uint8_t* p) {
  if constexpr (sizeof(W) == 8)
    return load_le64(p);
  else
    return load_le32(p);
}

// The rotation counts R1..R4 of section 2.1.
template <class W>
struct rotations;
template <>
struct rotations<std::uint64_t> {
  static constexpr int r1 = 32, r2 = 24, r3 = 16, r4 = 63;
};
template <>
struct rotations<std::uint32_t> {
  static constexpr int r1 = 16, r2 = 12, r3 = 8, r4 = 7;
};

// The mixing function G of section 3.1.
template <class W>
BLAKE2_PORTABLE_INLINE void g(W& a, W& b, W& c, W& d, W x, W y) {
  using r = rotations<W>;
  a += b + x;
  d = rotr<W>(d ^ a, r::r1);
  c += d;
  b = rotr<W>(b ^ c, r::r2);
  a += b + y;
  d = rotr<W>(d ^ a, r::r3);
  c += d;
  b = rotr<W>(b ^ c, r::r4);
}

// Round R: G on the four columns, then on the four diagonals.
template <std::size_t R, class W>
BLAKE2_PORTABLE_INLINE void round(W (&v)[16], const W (&m)[16]) {
  constexpr const std::uint8_t* s = blake2_sigma[R];
  g(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  g(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  g(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  g(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  g(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  g(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  g(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  g(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

template <class W, std::size_t... R>
BLAKE2_PORTABLE_INLINE void rounds(W (&v)[16], const W (&m)[16], std::index_sequence<R...>) {
  (round<R>(v, m), ...);
}

// F on one block of sixteen words, with the byte count t and the last-block
// flag; `Rounds` is 12 for BLAKE2b, 10 for BLAKE2s.
template <class W, std::size_t Rounds>
BLAKE2_PORTABLE_INLINE void compress(W h[8], const std::uint8_t* block, const W t[2], bool last,
                                     const W (&iv)[8]) {
  W m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le<W>(block + sizeof(W) * i);
  W v[16];
  for (int i = 0; i < 8; ++i) {
    v[i] = h[i];
    v[i + 8] = iv[i];
  }
  v[12] ^= t[0];
  v[13] ^= t[1];
  if (last) v[14] = static_cast<W>(~v[14]);
  rounds(v, m, std::make_index_sequence<Rounds>{});
  for (int i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
}

}  // namespace blake2_portable
