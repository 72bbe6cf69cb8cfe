// XSHA3-51.DLL: the module frame joined to SHA3-512, which runs on the SHA-3
// code beside it.
#include "sha3.hpp"

#include <hashrun/digest_module.hpp>

namespace {

void sha3_512_init(sha3_ctx* ctx) { sha3_init(ctx, 64); }

}  // namespace

HASHRUN_DIGEST_MODULE(sha3_ctx, 64, sha3_512_init, sha3_update, sha3_final)
