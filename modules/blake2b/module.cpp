// XBLAKE2B.DLL: the module frame joined to BLAKE2b-512, unkeyed.
#include "blake2b.hpp"

#include <hashrun/digest_module.hpp>

namespace {

// The frame's init step takes the context alone: a 64-byte digest, no key.
void blake2b_init_512(blake2b_ctx* ctx) { blake2b_init(ctx, 64, nullptr, 0); }

}  // namespace

HASHRUN_DIGEST_MODULE(blake2b_ctx, 64, blake2b_init_512, blake2b_update, blake2b_final)
