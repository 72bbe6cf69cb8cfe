// XSHAKE12.DLL: the module frame joined to SHAKE128 with an output of 128
// bits, the length `openssl dgst -shake128` prints. The method name shake128
// selects it, as does any name whose first 7 characters are "shake12" in
// any case.
#include "sha3.hpp"

#include <hashrun/digest_module.hpp>

namespace {

void shake128_init(sha3_ctx* ctx) { shake_init(ctx, 128, 16); }

}  // namespace

HASHRUN_DIGEST_MODULE(sha3_ctx, 16, shake128_init, sha3_update, sha3_final)
