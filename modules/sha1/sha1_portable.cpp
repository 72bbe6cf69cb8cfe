// The portable SHA-1 block step: FIPS 180-4 section 6.1.2 as written, with
// the whole 80-word message schedule (not the 16-word circular queue of the
// alternate method in section 6.1.3).
#include "sha1_block.hpp"

namespace {

inline std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// FIPS 180-4 section 4.1.1: Ch, Parity, Maj, Parity over steps 0-19, 20-39,
// 40-59, 60-79; section 4.2.1: the constant of each range.
inline std::uint32_t ch(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) ^ (~x & z);
}
inline std::uint32_t parity(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ y ^ z;
}
inline std::uint32_t maj(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & y) ^ (x & z) ^ (y & z);
}

void compress(std::uint32_t hash[5], const std::uint8_t* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    const std::uint8_t* p = block + 4 * t;
    w[t] = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
  }
  for (int t = 16; t < 80; ++t) w[t] = rotate_left(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

  std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
  auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wt) {
    const std::uint32_t temp = rotate_left(a, 5) + f + e + k + wt;
    e = d;
    d = c;
    c = rotate_left(b, 30);
    b = a;
    a = temp;
  };
  for (int t = 0; t < 20; ++t) step(ch(b, c, d), 0x5A827999, w[t]);
  for (int t = 20; t < 40; ++t) step(parity(b, c, d), 0x6ED9EBA1, w[t]);
  for (int t = 40; t < 60; ++t) step(maj(b, c, d), 0x8F1BBCDC, w[t]);
  for (int t = 60; t < 80; ++t) step(parity(b, c, d), 0xCA62C1D6, w[t]);

  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
}

}  // namespace

void sha1_blocks_portable(std::uint32_t hash[5], const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) compress(hash, blocks);
}
