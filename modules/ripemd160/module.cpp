// XRIPEMD1.DLL: the module frame joined to RIPEMD-160. The method name
// ripemd160 selects it, as does any name whose first 7 characters are
// "ripemd1" in any case.
#include "ripemd160.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(ripemd160_ctx, 20, ripemd160_init, ripemd160_update, ripemd160_final)
