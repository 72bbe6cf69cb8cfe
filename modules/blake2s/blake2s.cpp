// BLAKE2s (RFC 7693): parameter block, buffering, byte count, final block.
// The compression step is chosen at load (see the header).
#include "blake2s.hpp"
#include "blake2s_constants.hpp"

#include "blake2_stream.hpp"
#include "blake2s_block_steps.hpp"
#include "cpu_features.hpp"
#include "vector_chains.hpp"

namespace {

using stream = blake2_stream<blake2s_ctx, blake2s_compress_step>;

}  // namespace

blake2s_compress_fn blake2s_step_for(const hashrun_cpu::features& f,
                                     const hashrun_cpu::identity& id) {
  // One block is one chain of dependent operations, four G wide: where that
  // chain is slow in vector registers, general registers run it faster.
  if (hashrun_cpu::vector_chains_slow(id)) return blake2s_compress_portable;
  return hashrun_cpu::preferred_step(blake2s_block_steps, f, blake2s_compress_portable);
}

blake2s_compress_fn blake2s_compress_step =
    blake2s_step_for(hashrun_cpu::cpu(), hashrun_cpu::cpu_identity());

int blake2s_init(blake2s_ctx* ctx, std::size_t outlen, const void* key, std::size_t keylen) {
  return stream::init(ctx, outlen, key, keylen, blake2s_iv);
}

void blake2s_update(blake2s_ctx* ctx, const void* in, std::size_t inlen) {
  stream::update(ctx, in, inlen);
}

void blake2s_final(blake2s_ctx* ctx, void* out) { stream::final(ctx, out); }
