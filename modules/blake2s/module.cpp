// XBLAKE2S.DLL: the module frame joined to BLAKE2s-256, unkeyed.
#include "blake2s.hpp"

#include <hashrun/digest_module.hpp>

namespace {

// The frame's init step takes the context alone: a 32-byte digest, no key.
void blake2s_init_256(blake2s_ctx* ctx) { blake2s_init(ctx, 32, nullptr, 0); }

}  // namespace

HASHRUN_DIGEST_MODULE(blake2s_ctx, 32, blake2s_init_256, blake2s_update, blake2s_final)
