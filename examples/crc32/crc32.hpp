// CRC-32, the frame check sequence of ISO 3309 (HDLC) and ITU-T V.42 that
// zip, gzip (RFC 1952) and PNG (ISO/IEC 15948, section 5.5) put in their
// files: generator polynomial 0x04C11DB7 taken bit-reversed, the register
// preset to all ones and the result complemented. The check value of the
// nine bytes "123456789" is CBF43926.
//
// The context is one 32-bit register, owned by the caller. crc32_init presets
// it; crc32_update takes any number of bytes, zero included; crc32_final
// writes the four bytes of the CRC, most significant first, and leaves the
// register as it was. The context holds nothing secret, so it is not wiped.
#pragma once

#include <cstdint>

struct crc32_context {
  std::uint32_t crc;  // the register, not yet complemented
};

void crc32_init(crc32_context* context);
void crc32_update(crc32_context* context, const unsigned char* bytes, std::uint32_t count);
void crc32_final(crc32_context* context, unsigned char digest[4]);
