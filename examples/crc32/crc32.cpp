#include "crc32.hpp"

#include <array>
#include <cstddef>

namespace {

// 0x04C11DB7 (x^32 + x^26 + x^23 + x^22 + x^16 + x^12 + x^11 + x^10 + x^8 +
// x^7 + x^5 + x^4 + x^2 + x + 1) with its bits reversed: the CRC is computed
// least significant bit first, the order in which the bits leave a serial
// line, so the register shifts right.
constexpr std::uint32_t reflected_polynomial = 0xEDB88320u;
// Preset and final complement (ISO 3309).
constexpr std::uint32_t all_ones = 0xFFFFFFFFu;

// Eight tables for taking eight bytes per step ("slicing by 8"). tables[0][n]
// is the register after one byte n enters an all-zero register, the table
// of the byte-wise method; tables[k][n] is that register after k more zero
// bytes, which is what byte n contributes when k bytes still follow it in
// the same step.
using table_set = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr table_set make_tables() {
  table_set tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ reflected_polynomial : crc >> 1;
    tables[0][n] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k)
    for (std::size_t n = 0; n < 256; ++n)
      tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFFu];
  return tables;
}

constexpr table_set tables = make_tables();

// The reflected CRC takes the first byte into the low end of the register.
std::uint32_t load_little_endian(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void crc32_init(crc32_context* context) { context->crc = all_ones; }

void crc32_update(crc32_context* context, const unsigned char* bytes, std::uint32_t count) {
  std::uint32_t crc = context->crc;
  for (; count >= 8; count -= 8, bytes += 8) {
    std::uint32_t low = crc ^ load_little_endian(bytes);
    std::uint32_t high = load_little_endian(bytes + 4);
    crc = tables[7][low & 0xFFu] ^ tables[6][(low >> 8) & 0xFFu] ^
          tables[5][(low >> 16) & 0xFFu] ^ tables[4][low >> 24] ^
          tables[3][high & 0xFFu] ^ tables[2][(high >> 8) & 0xFFu] ^
          tables[1][(high >> 16) & 0xFFu] ^ tables[0][high >> 24];
  }
  for (; count > 0; --count, ++bytes) crc = (crc >> 8) ^ tables[0][(crc ^ *bytes) & 0xFFu];
  context->crc = crc;
}

void crc32_final(crc32_context* context, unsigned char digest[4]) {
  std::uint32_t value = context->crc ^ all_ones;
  digest[0] = static_cast<unsigned char>(value >> 24);
  digest[1] = static_cast<unsigned char>(value >> 16);
  digest[2] = static_cast<unsigned char>(value >> 8);
  digest[3] = static_cast<unsigned char>(value);
}
