// CRC-32C (RFC 3720): the start value, the final complement, and the choice
// of step at load (see the header).
#include "crc32c.hpp"

#include "cpu_features.hpp"

namespace {

crc32c_bytes_fn choose_step() {
#if defined(HASHRUN_CRC32C_HAVE_AVX512)
  if (crc32c_avx512_usable()) return crc32c_bytes_avx512;
#endif
#if defined(HASHRUN_CRC32C_HAVE_SSE42)
  if (crc32c_sse42_usable()) return crc32c_bytes_sse42;
#endif
  return crc32c_bytes_portable;
}

}  // namespace

crc32c_bytes_fn crc32c_step = choose_step();

bool crc32c_sse42_usable() {
#if defined(HASHRUN_CRC32C_HAVE_SSE42)
  const auto f = hashrun_cpu::cpu();
  return f.sse42 && f.pclmul;
#else
  return false;
#endif
}

bool crc32c_avx512_usable() {
#if defined(HASHRUN_CRC32C_HAVE_AVX512)
  const auto f = hashrun_cpu::cpu();
  return crc32c_sse42_usable() && f.avx512f && f.vpclmulqdq;
#else
  return false;
#endif
}

void crc32c_init(crc32c_ctx* ctx) { ctx->crc = 0xFFFFFFFF; }

void crc32c_update(crc32c_ctx* ctx, const void* in, std::size_t inlen) {
  if (inlen == 0) return;
  ctx->crc = crc32c_step(ctx->crc, static_cast<const std::uint8_t*>(in), inlen);
}

void crc32c_final(const crc32c_ctx* ctx, unsigned char digest[4]) {
  const std::uint32_t value = ~ctx->crc;
  digest[0] = static_cast<unsigned char>(value >> 24);
  digest[1] = static_cast<unsigned char>(value >> 16);
  digest[2] = static_cast<unsigned char>(value >> 8);
  digest[3] = static_cast<unsigned char>(value);
}
