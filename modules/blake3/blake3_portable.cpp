// The BLAKE3 compression function of section 2.2 in plain C++, and the
// step across inputs built on it one input at a time.
#include "blake3.hpp"

#include <cstring>

namespace {

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

inline void store_le32(std::uint8_t* p, std::uint32_t x) {
  p[0] = static_cast<std::uint8_t>(x);
  p[1] = static_cast<std::uint8_t>(x >> 8);
  p[2] = static_cast<std::uint8_t>(x >> 16);
  p[3] = static_cast<std::uint8_t>(x >> 24);
}

// The quarter-round G of section 2.2, rotations 16, 12, 8, 7.
inline void g(std::uint32_t v[16], int a, int b, int c, int d, std::uint32_t x, std::uint32_t y) {
  v[a] += v[b] + x;
  v[d] = rotr(v[d] ^ v[a], 16);
  v[c] += v[d];
  v[b] = rotr(v[b] ^ v[c], 12);
  v[a] += v[b] + y;
  v[d] = rotr(v[d] ^ v[a], 8);
  v[c] += v[d];
  v[b] = rotr(v[b] ^ v[c], 7);
}

// One round: G on the four columns, then on the four diagonals.
inline void round_r(std::uint32_t v[16], const std::uint32_t m[16], int r) {
  const std::uint8_t* s = blake3_schedule.word[r];
  g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
  g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
  g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
  g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
  g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
  g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
  g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
  g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
}

}  // namespace

void blake3_compress_portable(const std::uint32_t cv[8], const std::uint8_t block[64],
                              std::uint32_t block_len, std::uint64_t counter,
                              std::uint32_t flags, std::uint32_t out[8]) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
  // The state of section 2.2: chaining value, four IV words, the 64-bit
  // counter low word first, block length, flags.
  std::uint32_t v[16] = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
                         blake3_iv[0], blake3_iv[1], blake3_iv[2], blake3_iv[3],
                         static_cast<std::uint32_t>(counter),
                         static_cast<std::uint32_t>(counter >> 32), block_len, flags};
  round_r(v, m, 0);
  round_r(v, m, 1);
  round_r(v, m, 2);
  round_r(v, m, 3);
  round_r(v, m, 4);
  round_r(v, m, 5);
  round_r(v, m, 6);
  for (int i = 0; i < 8; ++i) out[i] = v[i] ^ v[i + 8];
}

void blake3_hash_many_portable(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                               std::uint64_t counter, bool count_up, std::uint32_t flags,
                               std::uint32_t first_flags, std::uint32_t last_flags,
                               std::uint8_t* out) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t cv[8];
    std::memcpy(cv, blake3_iv, sizeof cv);
    for (std::size_t b = 0; b < blocks; ++b) {
      std::uint32_t block_flags = flags;
      if (b == 0) block_flags |= first_flags;
      if (b + 1 == blocks) block_flags |= last_flags;
      blake3_compress_portable(cv, in + b * blake3_block_bytes, blake3_block_bytes, counter,
                               block_flags, cv);
    }
    for (int w = 0; w < 8; ++w) store_le32(out + 4 * w, cv[w]);
    in += blocks * blake3_block_bytes;
    out += 32;
    if (count_up) ++counter;
  }
}
