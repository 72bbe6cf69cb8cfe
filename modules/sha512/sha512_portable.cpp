// The SHA-512 compression function of FIPS 180-4 section 6.4.2, in plain
// C++. The schedule is kept as a ring of sixteen words, each replaced by
// W(t) when round t needs it; the eight working variables rotate by name,
// not by moving values, sixteen rounds per pass.
#include "sha512.hpp"
#include "sha512_constants.hpp"

#include <cstring>

namespace {


inline std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline std::uint64_t load_be64(const std::uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // One load and one byte swap; the loop below is vectorised badly instead.
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return __builtin_bswap64(x);
#else
  std::uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | p[i];
  return x;
#endif
}

// FIPS 180-4 section 4.1.3.
inline std::uint64_t Sigma0(std::uint64_t x) { return rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39); }
inline std::uint64_t Sigma1(std::uint64_t x) { return rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41); }
inline std::uint64_t sigma0(std::uint64_t x) { return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7); }
inline std::uint64_t sigma1(std::uint64_t x) { return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6); }

}  // namespace

// One round, the i-th of a pass of sixteen (i a constant, so that the ring
// index is one too); `k` points at the pass's first round constant.
// Ch(e,f,g) is written g ^ (e & (f ^ g)). Maj(a,b,c) is written
// b ^ ((a ^ b) & (b ^ c)): this round's b ^ c is the previous round's a ^ b,
// carried in `bc`, so each round computes one exclusive or for it.
#define SHA512_ROUND(a, b, c, d, e, f, g, h, i) \
  do {                                          \
    h += k[i] + w[i];                           \
    h += g ^ (e & (f ^ g));                     \
    h += Sigma1(e);                             \
    d += h;                                     \
    const std::uint64_t ab = a ^ b;             \
    h += Sigma0(a) + (b ^ (ab & bc));           \
    bc = ab;                                    \
  } while (0)

// W(t) = sigma1(W(t-2)) + W(t-7) + sigma0(W(t-15)) + W(t-16), replacing
// W(t-16) in the ring.
#define SHA512_SCHEDULE(i) \
  (w[i] += sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + sigma0(w[((i) + 1) & 15]))

#define SHA512_SIXTEEN_ROUNDS(S)                   \
  S(0);  SHA512_ROUND(a, b, c, d, e, f, g, h, 0);  \
  S(1);  SHA512_ROUND(h, a, b, c, d, e, f, g, 1);  \
  S(2);  SHA512_ROUND(g, h, a, b, c, d, e, f, 2);  \
  S(3);  SHA512_ROUND(f, g, h, a, b, c, d, e, 3);  \
  S(4);  SHA512_ROUND(e, f, g, h, a, b, c, d, 4);  \
  S(5);  SHA512_ROUND(d, e, f, g, h, a, b, c, 5);  \
  S(6);  SHA512_ROUND(c, d, e, f, g, h, a, b, 6);  \
  S(7);  SHA512_ROUND(b, c, d, e, f, g, h, a, 7);  \
  S(8);  SHA512_ROUND(a, b, c, d, e, f, g, h, 8);  \
  S(9);  SHA512_ROUND(h, a, b, c, d, e, f, g, 9);  \
  S(10); SHA512_ROUND(g, h, a, b, c, d, e, f, 10); \
  S(11); SHA512_ROUND(f, g, h, a, b, c, d, e, 11); \
  S(12); SHA512_ROUND(e, f, g, h, a, b, c, d, 12); \
  S(13); SHA512_ROUND(d, e, f, g, h, a, b, c, 13); \
  S(14); SHA512_ROUND(c, d, e, f, g, h, a, b, 14); \
  S(15); SHA512_ROUND(b, c, d, e, f, g, h, a, 15)

#define SHA512_NO_SCHEDULE(i) (void)0

void sha512_blocks_portable(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count) {
  for (; count != 0; --count, blocks += 128) {
    std::uint64_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be64(blocks + 8 * i);

    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t bc = b ^ c;

    const std::uint64_t* k = sha512_round_constants;
    SHA512_SIXTEEN_ROUNDS(SHA512_NO_SCHEDULE);
    for (k += 16; k != sha512_round_constants + 80; k += 16) {
      SHA512_SIXTEEN_ROUNDS(SHA512_SCHEDULE);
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
