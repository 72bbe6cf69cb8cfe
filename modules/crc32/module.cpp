// XCRC32.DLL: the module frame joined to CRC-32 (ISO 3309, ITU-T V.42, the
// CRC of zip, gzip and PNG), whose 32-bit value is written as 8 hexadecimal
// digits, most significant first, as `rhash --crc32` prints it. Parts of a
// message may be digested apart and joined (crc32_parts.hpp).
#include "crc32.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(crc32_ctx, 4, crc32_init, crc32_update, crc32_final)
HASHRUN_DIGEST_PARTS(crc32_part_size, crc32_part, crc32_join)
