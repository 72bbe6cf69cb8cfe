// SM3 (GB/T 32905-2016): buffering, length and padding, and the choice of
// the compression step at load (see the header).
#include "sm3.hpp"

#include "cpu_features.hpp"
#include "sm3_block_steps.hpp"
#include "md64_stream.hpp"

#include <cstring>

sm3_blocks_fn sm3_block_step =
    hashrun_cpu::preferred_step(sm3_block_steps, hashrun_cpu::cpu(), sm3_blocks_portable);

namespace {
// GB/T 32905-2016 section 5.2: the length goes into the last block most
// significant byte first.
using stream = md64_stream<sm3_ctx, sm3_block_step, true>;
}  // namespace

void sm3_init(sm3_ctx* ctx) {
  // The initial value IV of section 4.1.
  static constexpr std::uint32_t iv[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                                0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};
  std::memcpy(ctx->h, iv, sizeof ctx->h);
  ctx->count = 0;
}

void sm3_update(sm3_ctx* ctx, const void* in, std::size_t length) {
  stream::update(ctx, in, length);
}

void sm3_final(sm3_ctx* ctx, std::uint8_t digest[32]) {
  stream::finish(ctx);
  // Each word most significant byte first.
  for (int i = 0; i < 32; ++i)
    digest[i] = static_cast<std::uint8_t>(ctx->h[i / 4] >> (8 * (3 - i % 4)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}
