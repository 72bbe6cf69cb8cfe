// The SHA-256 and SHA-512 compression functions of FIPS 180-4 sections 6.2.2
// and 6.4.2 in plain C++: one round structure over either word size. The
// schedule is kept as a ring of sixteen words, each replaced by W(t) when
// round t needs it; the eight working variables rotate by name, not by moving
// values, sixteen rounds per pass.
//
// A method describes itself with a struct F:
//   word                    std::uint32_t or std::uint64_t
//   k                       its round constants (64 or 80 of them)
//   load(p)                 the word at p, most significant byte first
//   Sigma0, Sigma1, sigma0, sigma1   its functions of FIPS 180-4 section 4.1
// Only the portable steps include this; the files built for other
// instruction sets share no inline code with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

template <class W>
inline W sha2_rotr(W x, int n) {
  return (x >> n) | (x << (8 * sizeof(W) - n));
}

// One round, the i-th of a pass of sixteen (i a constant, so that the ring
// index is one too); `k` points at the pass's first round constant.
// Ch(e,f,g) is written g ^ (e & (f ^ g)). Maj(a,b,c) is written
// b ^ ((a ^ b) & (b ^ c)): this round's b ^ c is the previous round's a ^ b,
// carried in `bc`, so each round computes one exclusive or for it.
#define SHA2_ROUND(a, b, c, d, e, f, g, h, i) \
  do {                                        \
    h += k[i] + w[i];                         \
    h += g ^ (e & (f ^ g));                   \
    h += F::Sigma1(e);                        \
    d += h;                                   \
    const word ab = a ^ b;                    \
    h += F::Sigma0(a) + (b ^ (ab & bc));      \
    bc = ab;                                  \
  } while (0)

// W(t) = sigma1(W(t-2)) + W(t-7) + sigma0(W(t-15)) + W(t-16), replacing
// W(t-16) in the ring.
#define SHA2_SCHEDULE(i) \
  (w[i] += F::sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + F::sigma0(w[((i) + 1) & 15]))

#define SHA2_SIXTEEN_ROUNDS(S)                   \
  S(0);  SHA2_ROUND(a, b, c, d, e, f, g, h, 0);  \
  S(1);  SHA2_ROUND(h, a, b, c, d, e, f, g, 1);  \
  S(2);  SHA2_ROUND(g, h, a, b, c, d, e, f, 2);  \
  S(3);  SHA2_ROUND(f, g, h, a, b, c, d, e, 3);  \
  S(4);  SHA2_ROUND(e, f, g, h, a, b, c, d, 4);  \
  S(5);  SHA2_ROUND(d, e, f, g, h, a, b, c, 5);  \
  S(6);  SHA2_ROUND(c, d, e, f, g, h, a, b, 6);  \
  S(7);  SHA2_ROUND(b, c, d, e, f, g, h, a, 7);  \
  S(8);  SHA2_ROUND(a, b, c, d, e, f, g, h, 8);  \
  S(9);  SHA2_ROUND(h, a, b, c, d, e, f, g, 9);  \
  S(10); SHA2_ROUND(g, h, a, b, c, d, e, f, 10); \
  S(11); SHA2_ROUND(f, g, h, a, b, c, d, e, 11); \
  S(12); SHA2_ROUND(e, f, g, h, a, b, c, d, 12); \
  S(13); SHA2_ROUND(d, e, f, g, h, a, b, c, 13); \
  S(14); SHA2_ROUND(c, d, e, f, g, h, a, b, 14); \
  S(15); SHA2_ROUND(b, c, d, e, f, g, h, a, 15)

#define SHA2_NO_SCHEDULE(i) (void)0

// The compression function applied to `count` consecutive blocks of sixteen
// words, chaining through `state`.
template <class F>
inline void sha2_blocks(typename F::word state[8], const std::uint8_t* blocks, std::size_t count) {
  using word = typename F::word;
  for (; count != 0; --count, blocks += 16 * sizeof(word)) {
    word w[16];
    for (int i = 0; i < 16; ++i) w[i] = F::load(blocks + sizeof(word) * i);

    word a = state[0], b = state[1], c = state[2], d = state[3];
    word e = state[4], f = state[5], g = state[6], h = state[7];
    word bc = b ^ c;

    const word* k = F::k;
    SHA2_SIXTEEN_ROUNDS(SHA2_NO_SCHEDULE);
    for (k += 16; k != std::end(F::k); k += 16) {
      SHA2_SIXTEEN_ROUNDS(SHA2_SCHEDULE);
    }

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#undef SHA2_ROUND
#undef SHA2_SCHEDULE
#undef SHA2_SIXTEEN_ROUNDS
#undef SHA2_NO_SCHEDULE
