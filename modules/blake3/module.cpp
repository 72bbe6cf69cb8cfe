// XBLAKE3.DLL: the module frame joined to BLAKE3, default hash, 32 bytes;
// subtrees of the chunk tree may be hashed apart and joined.
#include "blake3.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(blake3_ctx, 32, blake3_init, blake3_update, blake3_final)
HASHRUN_DIGEST_PARTS(blake3_part_size, blake3_part, blake3_join)
