// RIPEMD-160: buffering, length and padding, and the choice of the
// compression step at load (see the header).
#include "ripemd160.hpp"

#include "cpu_features.hpp"
#include "ripemd160_block_steps.hpp"
#include "md64_stream.hpp"

#include <cstring>

ripemd160_blocks_fn ripemd160_block_step =
    hashrun_cpu::preferred_step(ripemd160_block_steps, hashrun_cpu::cpu(), ripemd160_blocks_portable);

namespace {
// The length goes into the last block least significant byte first, as in
// MD4.
using stream = md64_stream<ripemd160_ctx, ripemd160_block_step, false>;
}  // namespace

void ripemd160_init(ripemd160_ctx* ctx) {
  // The initial value of the paper, the same words as MD5's A..D and SHA-1's
  // H4.
  ctx->h[0] = 0x67452301;
  ctx->h[1] = 0xEFCDAB89;
  ctx->h[2] = 0x98BADCFE;
  ctx->h[3] = 0x10325476;
  ctx->h[4] = 0xC3D2E1F0;
  ctx->count = 0;
}

void ripemd160_update(ripemd160_ctx* ctx, const void* in, std::size_t length) {
  stream::update(ctx, in, length);
}

void ripemd160_final(ripemd160_ctx* ctx, std::uint8_t digest[20]) {
  stream::finish(ctx);
  // Each word least significant byte first.
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(ctx->h[i / 4] >> (8 * (i % 4)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}
