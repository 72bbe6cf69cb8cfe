// XSHA3-38.DLL: the module frame joined to SHA3-384, which runs on the SHA-3
// code beside it.
#include "sha3.hpp"

#include <hashrun/digest_module.hpp>

namespace {

void sha3_384_init(sha3_ctx* ctx) { sha3_init(ctx, 48); }

}  // namespace

HASHRUN_DIGEST_MODULE(sha3_ctx, 48, sha3_384_init, sha3_update, sha3_final)
