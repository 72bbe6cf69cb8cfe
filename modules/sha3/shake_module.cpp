// XSHAKE12.DLL and XSHAKE25.DLL: the module frame joined to SHAKE128 and
// SHAKE256. Each is built from this file with its security strength in
// SHAKE_BITS (128 or 256), and its output is as many bits, the length that
// `openssl dgst -shake128` and `-shake256` print.
#include "sha3.hpp"

#include <hashrun/digest_module.hpp>

#if !defined(SHAKE_BITS)
#error "a SHAKE module is built with SHAKE_BITS, its security strength"
#endif

namespace {

void shake_fixed_init(sha3_ctx* ctx) { shake_init(ctx, SHAKE_BITS, SHAKE_BITS / 8); }

}  // namespace

HASHRUN_DIGEST_MODULE(sha3_ctx, SHAKE_BITS / 8, shake_fixed_init, sha3_update, sha3_final)
