// A reflected 32-bit CRC in plain C++, eight bytes a round, for any
// polynomial: table k gives the register's change from a byte that has k
// more bytes after it in the round, so the eight look-ups of a round are
// independent of each other. CRC-32 and CRC-32C differ only in the
// polynomial.
#pragma once

#include "byte_order.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32_slicing {

using tables = std::array<std::array<std::uint32_t, 256>, 8>;

// The tables of the reflected polynomial `polynomial` (bit 0 the x^31 term).
constexpr tables make_tables(std::uint32_t polynomial) {
  tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? polynomial : 0);
    t[0][i] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

// The register `crc` (neither inverted nor to be inverted here) after
// `count` bytes.
inline std::uint32_t update(const tables& table, std::uint32_t crc, const std::uint8_t* bytes,
                            std::size_t count) {
  while (count >= 8) {
    const std::uint32_t low = crc ^ load_le32(bytes);
    const std::uint32_t high = load_le32(bytes + 4);
    crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^
          table[4][low >> 24] ^ table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^
          table[1][(high >> 16) & 0xFF] ^ table[0][high >> 24];
    bytes += 8;
    count -= 8;
  }
  while (count-- > 0) crc = (crc >> 8) ^ table[0][(crc ^ *bytes++) & 0xFF];
  return crc;
}

}  // namespace crc32_slicing
