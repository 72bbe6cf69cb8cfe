// The CRC-32C step in plain C++: slicing by eight on the Castagnoli
// polynomial.
#include "crc32c.hpp"

#include "crc32_slicing.hpp"

namespace {

// The reflected Castagnoli polynomial (RFC 3720 section 12.1).
constexpr crc32_slicing::tables table = crc32_slicing::make_tables(0x82F63B78);

}  // namespace

std::uint32_t crc32c_bytes_portable(std::uint32_t crc, const std::uint8_t* bytes,
                                    std::size_t count) {
  return crc32_slicing::update(table, crc, bytes, count);
}
