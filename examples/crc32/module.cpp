// XCRC32.DLL: the hashrun module frame joined to CRC-32. The frame writes the
// four digest bytes as eight hexadecimal digits, most significant first: the
// CRC as rhash --crc32 and the zip, gzip and PNG tools show it.
#include "crc32.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(crc32_context, 4, crc32_init, crc32_update, crc32_final)
