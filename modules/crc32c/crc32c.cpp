// CRC-32C (RFC 3720): the start value, the final complement, and the choice
// of step at load (see the header).
#include "crc32c.hpp"

#include "cpu_features.hpp"
#include "crc32c_block_steps.hpp"

crc32c_bytes_fn crc32c_step =
    hashrun_cpu::preferred_step(crc32c_block_steps, hashrun_cpu::cpu(), crc32c_bytes_portable);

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
