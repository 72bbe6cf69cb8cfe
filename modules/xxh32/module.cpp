// XXXH32.DLL: the module frame joined to XXH32 (seed 0), whose 4 bytes are
// written in canonical order, most significant first, as `xxhsum -H0`
// prints them.
#include "xxh32.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(xxh32_ctx, 4, xxh32_init, xxh32_update, xxh32_final)
