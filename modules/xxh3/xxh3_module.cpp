// XXXH3.DLL: the module frame joined to XXH3-64 (seed 0, default secret),
// whose 8 bytes are written in canonical order, most significant first.
#include "xxh3.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(xxh3_ctx, 8, xxh3_init, xxh3_update, xxh3_64_final)
