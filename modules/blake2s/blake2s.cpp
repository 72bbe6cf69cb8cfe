// BLAKE2s (RFC 7693): parameter block, buffering, byte count, final block.
// The compression step is chosen at load (see the header).
#include "blake2s.hpp"
#include "blake2s_constants.hpp"

#include "blake2_stream.hpp"
#include "cpu_features.hpp"

namespace {

blake2s_compress_fn choose_compress_step() {
#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
  // The same rounds as with SSE4.1, in the three-operand VEX encoding,
  // which saves the register copies.
  if (blake2s_avx_usable()) return blake2s_compress_avx;
#endif
#if defined(HASHRUN_BLAKE2S_HAVE_SSE41)
  if (blake2s_sse41_usable()) return blake2s_compress_sse41;
#endif
  return blake2s_compress_portable;
}

using stream = blake2_stream<blake2s_ctx, blake2s_compress_step>;

}  // namespace

blake2s_compress_fn blake2s_compress_step = choose_compress_step();

bool blake2s_sse41_usable() {
#if defined(HASHRUN_BLAKE2S_HAVE_SSE41)
  return hashrun_cpu::cpu().sse41;
#else
  return false;
#endif
}

bool blake2s_avx_usable() {
#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
  return hashrun_cpu::cpu().avx;
#else
  return false;
#endif
}

int blake2s_init(blake2s_ctx* ctx, std::size_t outlen, const void* key, std::size_t keylen) {
  return stream::init(ctx, outlen, key, keylen, blake2s_iv);
}

void blake2s_update(blake2s_ctx* ctx, const void* in, std::size_t inlen) {
  stream::update(ctx, in, inlen);
}

void blake2s_final(blake2s_ctx* ctx, void* out) { stream::final(ctx, out); }
