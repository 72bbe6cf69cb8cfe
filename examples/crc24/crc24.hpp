// CRC-24 of OpenPGP (RFC 4880 section 6.1), the checksum that ASCII-armored
// keys and messages carry in their line "=" + four base64 characters:
// generator polynomial 0x864CFB, bits taken most significant first, the
// register preset to 0xB704CE, no final complement. The check value of the
// nine bytes "123456789" is 21CF02.
//
// The context is one register, owned by the caller. crc24_init presets it;
// crc24_update takes any number of bytes, zero included; crc24_final writes
// the three bytes of the CRC, most significant first, and leaves the
// register as it was. The context holds nothing secret, so it is not wiped.
#pragma once

#include <cstdint>

struct crc24_context {
  std::uint32_t crc;  // the 24-bit register, in the low 24 bits
};

void crc24_init(crc24_context* context);
void crc24_update(crc24_context* context, const unsigned char* bytes, std::uint32_t count);
void crc24_final(crc24_context* context, unsigned char digest[3]);
