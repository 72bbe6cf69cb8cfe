// XXXH64.DLL: the module frame joined to XXH64 (seed 0), whose 8 bytes are
// written in canonical order, most significant first, as xxhsum prints them.
#include "xxh64.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(xxh64_ctx, 8, xxh64_init, xxh64_update, xxh64_final)
