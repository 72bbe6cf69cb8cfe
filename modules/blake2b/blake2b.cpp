// BLAKE2b (RFC 7693): parameter block, buffering, byte count, final block.
// The compression step is chosen at load (see the header).
#include "blake2b.hpp"
#include "blake2b_constants.hpp"

#include "blake2_stream.hpp"
#include "blake2b_block_steps.hpp"
#include "cpu_features.hpp"
#include "vector_chains.hpp"

namespace {

using stream = blake2_stream<blake2b_ctx, blake2b_compress_step>;

}  // namespace

blake2b_compress_fn blake2b_step_for(const hashrun_cpu::features& f,
                                     const hashrun_cpu::identity& id) {
  // One block is one chain of dependent operations, four G wide: where that
  // chain is slow in vector registers, general registers run it faster.
  if (hashrun_cpu::vector_chains_slow(id)) return blake2b_compress_portable;
  return hashrun_cpu::preferred_step(blake2b_block_steps, f, blake2b_compress_portable);
}

blake2b_compress_fn blake2b_compress_step =
    blake2b_step_for(hashrun_cpu::cpu(), hashrun_cpu::cpu_identity());

int blake2b_init(blake2b_ctx* ctx, std::size_t outlen, const void* key, std::size_t keylen) {
  return stream::init(ctx, outlen, key, keylen, blake2b_iv);
}

void blake2b_update(blake2b_ctx* ctx, const void* in, std::size_t inlen) {
  stream::update(ctx, in, inlen);
}

void blake2b_final(blake2b_ctx* ctx, void* out) { stream::final(ctx, out); }
