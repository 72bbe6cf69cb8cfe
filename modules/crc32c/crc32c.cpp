// CRC-32C (RFC 3720): the start value, the final complement, and the choice
// of step at load, and the parts (see the header).
#include "crc32c.hpp"

#include "cpu_features.hpp"
#include "crc32_parts.hpp"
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

namespace {

// The reflected RFC 3720 polynomial.
using parts = crc32_parts<0x82F63B78>;

}  // namespace

std::uint64_t crc32c_part_size(std::uint64_t wanted) { return parts::part_size(wanted); }

void crc32c_part(const unsigned char* bytes, std::uint64_t count, std::uint64_t /*offset*/,
                 unsigned char* state) {
  parts::part(crc32c_step, bytes, count, state);
}

void crc32c_join(crc32c_ctx* ctx, const unsigned char* states, std::size_t stride, std::uint32_t n,
                 std::uint64_t part_bytes) {
  ctx->crc = parts::join(ctx->crc, states, stride, n, part_bytes);
}
