// The BLAKE2b compression function F of RFC 7693 section 3.2, in plain C++:
// twelve rounds written out, so that every message word index comes from
// the schedule table at compile time and each word is read straight from
// the block.
#include "blake2b.hpp"
#include "blake2b_constants.hpp"
#include "byte_order.hpp"

namespace {

inline std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

}  // namespace

// The mixing function G of RFC 7693 section 3.1, rotations R1..R4 = 32, 24,
// 16, 63.
#define BLAKE2B_G(a, b, c, d, x, y) \
  do {                              \
    a += b + (x);                   \
    d = rotr(d ^ a, 32);            \
    c += d;                         \
    b = rotr(b ^ c, 24);            \
    a += b + (y);                   \
    d = rotr(d ^ a, 16);            \
    c += d;                         \
    b = rotr(b ^ c, 63);            \
  } while (0)

// Message word i of round r.
#define BLAKE2B_M(r, i) m[blake2b_sigma[r][i]]

// One round: G on the four columns, then on the four diagonals.
#define BLAKE2B_ROUND(r)                                             \
  do {                                                               \
    BLAKE2B_G(v0, v4, v8, v12, BLAKE2B_M(r, 0), BLAKE2B_M(r, 1));    \
    BLAKE2B_G(v1, v5, v9, v13, BLAKE2B_M(r, 2), BLAKE2B_M(r, 3));    \
    BLAKE2B_G(v2, v6, v10, v14, BLAKE2B_M(r, 4), BLAKE2B_M(r, 5));   \
    BLAKE2B_G(v3, v7, v11, v15, BLAKE2B_M(r, 6), BLAKE2B_M(r, 7));   \
    BLAKE2B_G(v0, v5, v10, v15, BLAKE2B_M(r, 8), BLAKE2B_M(r, 9));   \
    BLAKE2B_G(v1, v6, v11, v12, BLAKE2B_M(r, 10), BLAKE2B_M(r, 11)); \
    BLAKE2B_G(v2, v7, v8, v13, BLAKE2B_M(r, 12), BLAKE2B_M(r, 13));  \
    BLAKE2B_G(v3, v4, v9, v14, BLAKE2B_M(r, 14), BLAKE2B_M(r, 15));  \
  } while (0)

void blake2b_compress_portable(std::uint64_t h[8], const std::uint8_t block[128],
                               const std::uint64_t t[2], bool last) {
  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le64(block + 8 * i);

  std::uint64_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3];
  std::uint64_t v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
  std::uint64_t v8 = blake2b_iv[0], v9 = blake2b_iv[1], v10 = blake2b_iv[2], v11 = blake2b_iv[3];
  std::uint64_t v12 = blake2b_iv[4] ^ t[0], v13 = blake2b_iv[5] ^ t[1];
  std::uint64_t v14 = last ? ~blake2b_iv[6] : blake2b_iv[6], v15 = blake2b_iv[7];

  BLAKE2B_ROUND(0);
  BLAKE2B_ROUND(1);
  BLAKE2B_ROUND(2);
  BLAKE2B_ROUND(3);
  BLAKE2B_ROUND(4);
  BLAKE2B_ROUND(5);
  BLAKE2B_ROUND(6);
  BLAKE2B_ROUND(7);
  BLAKE2B_ROUND(8);
  BLAKE2B_ROUND(9);
  BLAKE2B_ROUND(10);
  BLAKE2B_ROUND(11);

  h[0] ^= v0 ^ v8;
  h[1] ^= v1 ^ v9;
  h[2] ^= v2 ^ v10;
  h[3] ^= v3 ^ v11;
  h[4] ^= v4 ^ v12;
  h[5] ^= v5 ^ v13;
  h[6] ^= v6 ^ v14;
  h[7] ^= v7 ^ v15;
}
