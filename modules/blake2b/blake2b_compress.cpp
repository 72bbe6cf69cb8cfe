// The BLAKE2b compression function F of RFC 7693 section 3.2, in plain C++:
// twelve rounds written out, so that every message word index comes from
// the schedule table at compile time and each word is read straight from
// the block.
#include "blake2b.hpp"

namespace {

// RFC 7693 section 2.7: the message word schedule; rounds 10 and 11 use
// rows 0 and 1 again.
constexpr std::uint8_t sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// RFC 7693 section 2.6.
constexpr std::uint64_t iv[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

inline std::uint64_t rotr(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
}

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

// One round: G on the four columns, then on the four diagonals.
#define BLAKE2B_ROUND(r)                                                     \
  do {                                                                       \
    BLAKE2B_G(v0, v4, v8, v12, m[sigma[r][0]], m[sigma[r][1]]);              \
    BLAKE2B_G(v1, v5, v9, v13, m[sigma[r][2]], m[sigma[r][3]]);              \
    BLAKE2B_G(v2, v6, v10, v14, m[sigma[r][4]], m[sigma[r][5]]);             \
    BLAKE2B_G(v3, v7, v11, v15, m[sigma[r][6]], m[sigma[r][7]]);             \
    BLAKE2B_G(v0, v5, v10, v15, m[sigma[r][8]], m[sigma[r][9]]);             \
    BLAKE2B_G(v1, v6, v11, v12, m[sigma[r][10]], m[sigma[r][11]]);           \
    BLAKE2B_G(v2, v7, v8, v13, m[sigma[r][12]], m[sigma[r][13]]);            \
    BLAKE2B_G(v3, v4, v9, v14, m[sigma[r][14]], m[sigma[r][15]]);            \
  } while (0)

void blake2b_compress(std::uint64_t h[8], const std::uint8_t block[128], const std::uint64_t t[2],
                      bool last) {
  std::uint64_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le64(block + 8 * i);

  std::uint64_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3];
  std::uint64_t v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
  std::uint64_t v8 = iv[0], v9 = iv[1], v10 = iv[2], v11 = iv[3];
  std::uint64_t v12 = iv[4] ^ t[0], v13 = iv[5] ^ t[1];
  std::uint64_t v14 = last ? ~iv[6] : iv[6], v15 = iv[7];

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
