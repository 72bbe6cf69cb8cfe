// XCRC32C.DLL: the module frame joined to CRC-32C (RFC 3720), whose 32-bit
// value is written as 8 hexadecimal digits, most significant first. Parts of
// a message may be digested apart and joined (crc32_parts.hpp).
#include "crc32c.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(crc32c_ctx, 4, crc32c_init, crc32c_update, crc32c_final)
HASHRUN_DIGEST_PARTS(crc32c_part_size, crc32c_part, crc32c_join)
