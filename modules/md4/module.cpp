// XMD4.DLL: the module frame joined to MD4 (RFC 1320), for checking old
// lists (ED2K, rsync before 3.0); MD4 gives no protection against forgery.
#include "md4.hpp"

#include <hashrun/digest_module.hpp>

HASHRUN_DIGEST_MODULE(md4_ctx, 16, md4_init, md4_update, md4_final)
