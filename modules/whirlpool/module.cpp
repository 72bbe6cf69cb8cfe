// XWHIRLPO.DLL: the module frame joined to Whirlpool (ISO/IEC 10118-3). The
// method name whirlpool selects it, as does any name whose first 7
// characters are "whirlpo" in any case.
#include "whirlpool.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(whirlpool_ctx, 64, whirlpool_init, whirlpool_update, whirlpool_final)
