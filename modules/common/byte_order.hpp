// The little-endian words digest methods read their messages and constants
// as (BLAKE2b, XXH3, CRC-32C): one memory load where the processor is
// little-endian, the bytes put together one by one elsewhere.
//
// Inline, so a file built with instruction-set flags of its own must not
// include this header: the linker could keep its copy for the portable code.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint64_t load_le64(const std::uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
#else
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
#endif
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::uint32_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
#else
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
#endif
}
