// XXXH128.DLL: the module frame joined to XXH3-128 (seed 0, default secret),
// which runs on the XXH3 code beside it; its 16 bytes are written in
// canonical order, the high half first, each half most significant byte
// first.
#include "xxh3.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(xxh3_ctx, 16, xxh3_init, xxh3_update, xxh3_128_final)
