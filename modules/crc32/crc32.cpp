// CRC-32 (ISO 3309): the start value, the final complement, and the choice
// of step at load, and the parts (see the header).
#include "crc32.hpp"

#include "cpu_features.hpp"
#include "crc32_parts.hpp"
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

namespace {

// The reflected ISO 3309 polynomial.
using parts = crc32_parts<0xEDB88320>;

}  // namespace

std::uint64_t crc32_part_size(std::uint64_t wanted) { return parts::part_size(wanted); }

void crc32_part(const unsigned char* bytes, std::uint64_t count, std::uint64_t /*offset*/,
                unsigned char* state) {
  parts::part(crc32_step, bytes, count, state);
}

void crc32_join(crc32_ctx* ctx, const unsigned char* states, std::size_t stride, std::uint32_t n,
                std::uint64_t part_bytes) {
  ctx->crc = parts::join(ctx->crc, states, stride, n, part_bytes);
}
