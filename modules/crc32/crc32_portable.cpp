// The CRC-32 step in plain C++: slicing by eight on the ISO 3309 polynomial.
#include "crc32.hpp"

#include "crc32_slicing.hpp"

namespace {

// The reflected ISO 3309 polynomial.
constexpr crc32_slicing::tables table = crc32_slicing::make_tables(0xEDB88320);

}  // namespace

std::uint32_t crc32_bytes_portable(std::uint32_t crc, const std::uint8_t* bytes,
                                   std::size_t count) {
  return crc32_slicing::update(table, crc, bytes, count);
}
