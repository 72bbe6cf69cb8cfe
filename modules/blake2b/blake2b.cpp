// BLAKE2b (RFC 7693): parameter block, buffering, byte count, final block.
// The compression step is chosen at load (see the header).
#include "blake2b.hpp"
#include "blake2b_constants.hpp"

#include "blake2_stream.hpp"
#include "cpu_features.hpp"

namespace {

blake2b_compress_fn choose_compress_step() {
#if defined(HASHRUN_BLAKE2B_HAVE_AVX2)
  if (blake2b_avx2_usable()) return blake2b_compress_avx2;
#endif
  return blake2b_compress_portable;
}

using stream = blake2_stream<blake2b_ctx, blake2b_compress_step>;

}  // namespace

blake2b_compress_fn blake2b_compress_step = choose_compress_step();

bool blake2b_avx2_usable() {
#if defined(HASHRUN_BLAKE2B_HAVE_AVX2)
  return hashrun_cpu::cpu().avx2;
#else
  return false;
#endif
}

int blake2b_init(blake2b_ctx* ctx, std::size_t outlen, const void* key, std::size_t keylen) {
  return stream::init(ctx, outlen, key, keylen, blake2b_iv);
}

void blake2b_update(blake2b_ctx* ctx, const void* in, std::size_t inlen) {
  stream::update(ctx, in, inlen);
}

void blake2b_final(blake2b_ctx* ctx, void* out) { stream::final(ctx, out); }
