// XSM3.DLL: the module frame joined to SM3.
#include "sm3.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(sm3_ctx, 32, sm3_init, sm3_update, sm3_final)
