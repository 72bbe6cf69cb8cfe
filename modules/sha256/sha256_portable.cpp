// The SHA-256 compression function of FIPS 180-4 section 6.2.2, in plain
// C++. The schedule is kept as a ring of sixteen words, each replaced by
// W(t) when round t needs it; the eight working variables rotate by name,
// not by moving values, sixteen rounds per pass.
#include "sha256.hpp"
#include "sha256_constants.hpp"

namespace {

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// FIPS 180-4 section 4.1.2.
inline std::uint32_t Sigma0(std::uint32_t x) { return rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22); }
inline std::uint32_t Sigma1(std::uint32_t x) { return rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25); }
inline std::uint32_t sigma0(std::uint32_t x) { return rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3); }
inline std::uint32_t sigma1(std::uint32_t x) { return rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10); }

}  // namespace

// One round, the i-th of a pass of sixteen (i a constant, so that the ring
// index is one too); `k` points at the pass's first round constant.
// Ch(e,f,g) is written g ^ (e & (f ^ g)). Maj(a,b,c) is written
// b ^ ((a ^ b) & (b ^ c)): this round's b ^ c is the previous round's a ^ b,
// carried in `bc`, so each round computes one exclusive or for it.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i) \
  do {                                          \
    h += k[i] + w[i];                           \
    h += g ^ (e & (f ^ g));                     \
    h += Sigma1(e);                             \
    d += h;                                     \
    const std::uint32_t ab = a ^ b;             \
    h += Sigma0(a) + (b ^ (ab & bc));           \
    bc = ab;                                    \
  } while (0)

// W(t) = sigma1(W(t-2)) + W(t-7) + sigma0(W(t-15)) + W(t-16), replacing
// W(t-16) in the ring.
#define SHA256_SCHEDULE(i) \
  (w[i] += sigma1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + sigma0(w[((i) + 1) & 15]))

#define SHA256_SIXTEEN_ROUNDS(S)                   \
  S(0);  SHA256_ROUND(a, b, c, d, e, f, g, h, 0);  \
  S(1);  SHA256_ROUND(h, a, b, c, d, e, f, g, 1);  \
  S(2);  SHA256_ROUND(g, h, a, b, c, d, e, f, 2);  \
  S(3);  SHA256_ROUND(f, g, h, a, b, c, d, e, 3);  \
  S(4);  SHA256_ROUND(e, f, g, h, a, b, c, d, 4);  \
  S(5);  SHA256_ROUND(d, e, f, g, h, a, b, c, 5);  \
  S(6);  SHA256_ROUND(c, d, e, f, g, h, a, b, 6);  \
  S(7);  SHA256_ROUND(b, c, d, e, f, g, h, a, 7);  \
  S(8);  SHA256_ROUND(a, b, c, d, e, f, g, h, 8);  \
  S(9);  SHA256_ROUND(h, a, b, c, d, e, f, g, 9);  \
  S(10); SHA256_ROUND(g, h, a, b, c, d, e, f, 10); \
  S(11); SHA256_ROUND(f, g, h, a, b, c, d, e, 11); \
  S(12); SHA256_ROUND(e, f, g, h, a, b, c, d, 12); \
  S(13); SHA256_ROUND(d, e, f, g, h, a, b, c, 13); \
  S(14); SHA256_ROUND(c, d, e, f, g, h, a, b, 14); \
  S(15); SHA256_ROUND(b, c, d, e, f, g, h, a, 15)

#define SHA256_NO_SCHEDULE(i) (void)0

void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  for (; count != 0; --count, blocks += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load_be32(blocks + 4 * i);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t bc = b ^ c;

    const std::uint32_t* k = sha256_round_constants;
    SHA256_SIXTEEN_ROUNDS(SHA256_NO_SCHEDULE);
    for (k += 16; k != sha256_round_constants + 64; k += 16) {
      SHA256_SIXTEEN_ROUNDS(SHA256_SCHEDULE);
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
