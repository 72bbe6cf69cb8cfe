// The BLAKE3 constants of the BLAKE3 paper (O'Connor, Aumasson,
// Neves, Wilcox-O'Hearn, 2020).
#pragma once

#include <cstddef>
#include <cstdint>

// The IV: the same words as the SHA-256 initial hash value of
// FIPS 180-4 section 5.3.3.
alignas(32) inline constexpr std::uint32_t blake3_iv[8] = {
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
    0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
};

// The domain flags, the compression function's last input word. The keyed
// and key-derivation flags are not used: hashrun computes the plain hash.
inline constexpr std::uint32_t blake3_chunk_start = 1u << 0;
inline constexpr std::uint32_t blake3_chunk_end = 1u << 1;
inline constexpr std::uint32_t blake3_parent = 1u << 2;
inline constexpr std::uint32_t blake3_root = 1u << 3;

inline constexpr std::size_t blake3_block_bytes = 64;
inline constexpr std::size_t blake3_chunk_bytes = 1024;  // 16 blocks

// Message word i of round r. The compression function permutes the sixteen
// message words between rounds by the table below; composing it r times
// gives the words that round r reads, so no round has to move words at run
// time.
struct blake3_schedule_table {
  std::uint8_t word[7][16];
};

inline constexpr blake3_schedule_table blake3_schedule = [] {
  constexpr std::uint8_t permutation[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  blake3_schedule_table table{};
  for (std::uint8_t i = 0; i < 16; ++i) table.word[0][i] = i;
  for (int r = 1; r < 7; ++r)
    for (int i = 0; i < 16; ++i) table.word[r][i] = table.word[r - 1][permutation[i]];
  return table;
}();
