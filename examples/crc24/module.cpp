// XCRC24.DLL: the hashrun module frame joined to the CRC-24 of OpenPGP. The
// frame writes the three digest bytes as six hexadecimal digits, most
// significant first: the value that an armored block's "=" line holds in
// base64.
#include "crc24.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(crc24_context, 3, crc24_init, crc24_update, crc24_final)
