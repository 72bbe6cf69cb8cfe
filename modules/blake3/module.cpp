// XBLAKE3.DLL: the module frame joined to BLAKE3, default hash, 32 bytes.
#include "blake3.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(blake3_ctx, 32, blake3_init, blake3_update, blake3_final)
