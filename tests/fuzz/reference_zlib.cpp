// The reference for CRC-32, which OpenSSL lacks: zlib's crc32, the CRC of
// gzip and zip. The value is written most significant byte first, as the
// module's digest text shows it.
#include "reference.hpp"

#include <zlib.h>

namespace fuzz_reference {

const char* const name = "zlib";

const char* start() { return nullptr; }

std::size_t digest(const std::uint8_t* message, std::size_t size, unsigned char* out) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes a length of type uInt: longer messages go in parts.
  while (size > 0) {
    const uInt n = size > 0x40000000 ? 0x40000000 : static_cast<uInt>(size);
    crc = crc32(crc, message, n);
    message += n;
    size -= n;
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  return 4;
}

}  // namespace fuzz_reference
