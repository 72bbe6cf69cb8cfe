// The BLAKE2s compression function F of RFC 7693 section 3.2, in plain C++:
// ten rounds written out, so that every message word index comes from the
// schedule table at compile time and each word is read straight from the
// block.
#include "blake2s.hpp"
#include "blake2s_constants.hpp"

#include <cstring>

namespace {

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_le32(const std::uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
#else
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
#endif
}

}  // namespace

// The mixing function G of RFC 7693 section 3.1, rotations R1..R4 = 16, 12,
// 8, 7.
#define BLAKE2S_G(a, b, c, d, x, y) \
  do {                              \
    a += b + (x);                   \
    d = rotr(d ^ a, 16);            \
    c += d;                         \
    b = rotr(b ^ c, 12);            \
    a += b + (y);                   \
    d = rotr(d ^ a, 8);             \
    c += d;                         \
    b = rotr(b ^ c, 7);             \
  } while (0)

// Message word i of round r.
#define BLAKE2S_M(r, i) m[blake2s_sigma[r][i]]

// One round: G on the four columns, then on the four diagonals.
#define BLAKE2S_ROUND(r)                                             \
  do {                                                               \
    BLAKE2S_G(v0, v4, v8, v12, BLAKE2S_M(r, 0), BLAKE2S_M(r, 1));    \
    BLAKE2S_G(v1, v5, v9, v13, BLAKE2S_M(r, 2), BLAKE2S_M(r, 3));    \
    BLAKE2S_G(v2, v6, v10, v14, BLAKE2S_M(r, 4), BLAKE2S_M(r, 5));   \
    BLAKE2S_G(v3, v7, v11, v15, BLAKE2S_M(r, 6), BLAKE2S_M(r, 7));   \
    BLAKE2S_G(v0, v5, v10, v15, BLAKE2S_M(r, 8), BLAKE2S_M(r, 9));   \
    BLAKE2S_G(v1, v6, v11, v12, BLAKE2S_M(r, 10), BLAKE2S_M(r, 11)); \
    BLAKE2S_G(v2, v7, v8, v13, BLAKE2S_M(r, 12), BLAKE2S_M(r, 13));  \
    BLAKE2S_G(v3, v4, v9, v14, BLAKE2S_M(r, 14), BLAKE2S_M(r, 15));  \
  } while (0)

void blake2s_compress_portable(std::uint32_t h[8], const std::uint8_t block[64],
                               const std::uint32_t t[2], bool last) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);

  std::uint32_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3];
  std::uint32_t v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
  std::uint32_t v8 = blake2s_iv[0], v9 = blake2s_iv[1], v10 = blake2s_iv[2], v11 = blake2s_iv[3];
  std::uint32_t v12 = blake2s_iv[4] ^ t[0], v13 = blake2s_iv[5] ^ t[1];
  std::uint32_t v14 = last ? ~blake2s_iv[6] : blake2s_iv[6], v15 = blake2s_iv[7];

  BLAKE2S_ROUND(0);
  BLAKE2S_ROUND(1);
  BLAKE2S_ROUND(2);
  BLAKE2S_ROUND(3);
  BLAKE2S_ROUND(4);
  BLAKE2S_ROUND(5);
  BLAKE2S_ROUND(6);
  BLAKE2S_ROUND(7);
  BLAKE2S_ROUND(8);
  BLAKE2S_ROUND(9);

  h[0] ^= v0 ^ v8;
  h[1] ^= v1 ^ v9;
  h[2] ^= v2 ^ v10;
  h[3] ^= v3 ^ v11;
  h[4] ^= v4 ^ v12;
  h[5] ^= v5 ^ v13;
  h[6] ^= v6 ^ v14;
  h[7] ^= v7 ^ v15;
}
