// XSHA3-22.DLL, XSHA3-25.DLL, XSHA3-38.DLL and XSHA3-51.DLL: the module frame
// joined to the SHA-3 sponge beside it. Each of the four is built from this
// file with its digest length in SHA3_DIGEST_BYTES (28, 32, 48 or 64), from
// which the sponge takes the capacity FIPS 202 gives it, twice the digest.
#include "sha3.hpp"

#include <hashrun/digest_module.hpp>

#if !defined(SHA3_DIGEST_BYTES)
#error "a SHA-3 module is built with SHA3_DIGEST_BYTES, the length of its digest"
#endif

namespace {

void sha3_fixed_init(sha3_ctx* ctx) { sha3_init(ctx, SHA3_DIGEST_BYTES); }

}  // namespace

HASHRUN_DIGEST_MODULE(sha3_ctx, SHA3_DIGEST_BYTES, sha3_fixed_init, sha3_update, sha3_final)
