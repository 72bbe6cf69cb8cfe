// XSHAKE25.DLL: the module frame joined to SHAKE256 with an output of 256
// bits, the length `openssl dgst -shake256` prints. The method name shake256
// selects it, as does any name whose first 7 characters are "shake25" in
// any case.
#include "sha3.hpp"

#include <hashrun/digest_module.hpp>

namespace {

void shake256_init(sha3_ctx* ctx) { shake_init(ctx, 256, 32); }

}  // namespace

HASHRUN_DIGEST_MODULE(sha3_ctx, 32, shake256_init, sha3_update, sha3_final)
