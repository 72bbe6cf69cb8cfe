// The BLAKE3 compression function in plain C++, and the
// step across inputs built on it one input at a time.
#include "blake3.hpp"
#include "blake3_round.hpp"

#include <cstring>

namespace {

// `n` must lie in 1 to 31, since a shift by 32 is undefined for a 32-bit word; the callers below
// pass 16, 12, 8 and 7.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Built from single bytes, so neither the alignment of `p` nor the host's byte order matters:
// bytes 01 02 03 04 give 0x04030201.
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

// The word operations of the rounds (blake3_round.hpp).
inline std::uint32_t add(std::uint32_t x, std::uint32_t y) { return x + y; }
inline std::uint32_t xor_(std::uint32_t x, std::uint32_t y) { return x ^ y; }
inline std::uint32_t rotr16(std::uint32_t x) { return rotr(x, 16); }
inline std::uint32_t rotr12(std::uint32_t x) { return rotr(x, 12); }
inline std::uint32_t rotr8(std::uint32_t x) { return rotr(x, 8); }
inline std::uint32_t rotr7(std::uint32_t x) { return rotr(x, 7); }

}  // namespace

// `out` may be the same array as `cv`: the whole of `cv` is copied into v0 to v7 before the first
// output word is written. blake3_hash_many_portable relies on this.
void blake3_compress_portable(const std::uint32_t cv[8], const std::uint8_t block[64],
                              std::uint32_t block_len, std::uint64_t counter,
                              std::uint32_t flags, std::uint32_t out[8]) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load_le32(block + 4 * i);
  // The state: chaining value, four IV words, the 64-bit
  // counter low word first, block length, flags.
  std::uint32_t v0 = cv[0], v1 = cv[1], v2 = cv[2], v3 = cv[3];
  std::uint32_t v4 = cv[4], v5 = cv[5], v6 = cv[6], v7 = cv[7];
  std::uint32_t v8 = blake3_iv[0], v9 = blake3_iv[1], v10 = blake3_iv[2], v11 = blake3_iv[3];
  // A counter of 2^32 + 5 gives v12 = 5 and v13 = 1.
  std::uint32_t v12 = static_cast<std::uint32_t>(counter);
  std::uint32_t v13 = static_cast<std::uint32_t>(counter >> 32);
  std::uint32_t v14 = block_len, v15 = flags;
  // The macro takes no arguments: it finds `m`, v0 to v15 and the word operations above by name,
  // so renaming any of them breaks it.
  BLAKE3_ROUNDS();
  out[0] = v0 ^ v8;
  out[1] = v1 ^ v9;
  out[2] = v2 ^ v10;
  out[3] = v3 ^ v11;
  out[4] = v4 ^ v12;
  out[5] = v5 ^ v13;
  out[6] = v6 ^ v14;
  out[7] = v7 ^ v15;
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
      // Both tests hold when `blocks` is 1, so a lone block gets the first and the last flags
      // together.
      if (b == 0) block_flags |= first_flags;
      if (b + 1 == blocks) block_flags |= last_flags;
      // The result replaces `cv`, chaining this block into the next. The length is fixed at 64, so
      // a partly filled block cannot go through here.
      blake3_compress_portable(cv, in + b * blake3_block_bytes, blake3_block_bytes, counter,
                               block_flags, cv);
    }
    for (int w = 0; w < 8; ++w) store_le32(out + 4 * w, cv[w]);
    in += blocks * blake3_block_bytes;
    out += 32;
    // Advanced once per input, not per block: all sixteen blocks of a chunk share its index.
    if (count_up) ++counter;
  }
}
