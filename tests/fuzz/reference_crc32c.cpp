// The reference for CRC-32C, which OpenSSL lacks: the method's portable
// step, linked into the fuzz target apart from the module, which runs the
// step chosen at load. The value is written most significant byte first, as
// the module's digest text shows it.
#include "reference.hpp"

#include "crc32c.hpp"

namespace fuzz_reference {

const char* const name = "portable CRC-32C";

const char* start() { return nullptr; }

std::size_t digest(const std::uint8_t* message, std::size_t size, unsigned char* out) {
  const std::uint32_t crc = ~crc32c_bytes_portable(0xFFFFFFFF, message, size);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  return 4;
}

}  // namespace fuzz_reference
