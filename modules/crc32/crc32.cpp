// CRC-32 (ISO 3309): the start value, the final complement, and the choice
// of step at load (see the header).
#include "crc32.hpp"

#include "cpu_features.hpp"
#include "crc32_block_steps.hpp"

crc32_bytes_fn crc32_step =
    hashrun_cpu::preferred_step(crc32_block_steps, hashrun_cpu::cpu(), crc32_bytes_portable);

void crc32_init(crc32_ctx* ctx) { ctx->crc = 0xFFFFFFFF; }

void crc32_update(crc32_ctx* ctx, const void* in, std::size_t inlen) {
  if (inlen == 0) return;
  ctx->crc = crc32_step(ctx->crc, static_cast<const std::uint8_t*>(in), inlen);
}

void crc32_final(const crc32_ctx* ctx, unsigned char digest[4]) {
  const std::uint32_t value = ~ctx->crc;
  digest[0] = static_cast<unsigned char>(value >> 24);
  digest[1] = static_cast<unsigned char>(value >> 16);
  digest[2] = static_cast<unsigned char>(value >> 8);
  digest[3] = static_cast<unsigned char>(value);
}
