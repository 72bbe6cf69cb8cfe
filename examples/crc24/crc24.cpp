#include "crc24.hpp"

#include <array>

namespace {

// x^24 + x^23 + x^18 + x^17 + x^14 + x^11 + x^10 + x^7 + x^6 + x^5 + x^4 +
// x^3 + x + 1 without its x^24 term (RFC 4880's CRC24_POLY, 0x1864CFB).
// The CRC is computed most significant bit first, so the register shifts
// left and each byte enters at its top.
constexpr std::uint32_t polynomial = 0x864CFBu;
// RFC 4880's CRC24_INIT.
constexpr std::uint32_t preset = 0xB704CEu;
constexpr std::uint32_t mask = 0xFFFFFFu;

// table[n] is the register after byte n enters the top of an all-zero
// register: the byte-wise table method, computed at compile time.
constexpr std::array<std::uint32_t, 256> make_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t crc = n << 16;
    for (int bit = 0; bit < 8; ++bit) {
      crc <<= 1;
      if (crc & 0x1000000u) crc ^= polynomial;
    }
    table[n] = crc & mask;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> table = make_table();

}  // namespace

void crc24_init(crc24_context* context) { context->crc = preset; }

void crc24_update(crc24_context* context, const unsigned char* bytes, std::uint32_t count) {
  std::uint32_t crc = context->crc;
  for (; count > 0; --count, ++bytes) crc = ((crc << 8) & mask) ^ table[(crc >> 16) ^ *bytes];
  context->crc = crc;
}

void crc24_final(crc24_context* context, unsigned char digest[3]) {
  digest[0] = static_cast<unsigned char>(context->crc >> 16);
  digest[1] = static_cast<unsigned char>(context->crc >> 8);
  digest[2] = static_cast<unsigned char>(context->crc);
}
