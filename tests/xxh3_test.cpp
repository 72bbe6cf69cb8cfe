// XXH3 from the inside: the stripe steps through the shared block-step tests
// (every known answer of XXH3-64 and XXH3-128 with each step, and each
// accelerated step against the portable one), and final steps that leave
// the message open.
#include "support/block_steps.hpp"
#include "support/vectors.hpp"
#include "xxh3.hpp"
#include "xxh3_block_steps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace test_support;

bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  bytes out(n);
  for (auto& b : out) b = static_cast<unsigned char>(gen());
  return out;
}

std::string digest_hex(const bytes& message, bool wide, std::size_t piece = 0) {
  xxh3_ctx ctx;
  xxh3_init(&ctx);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    xxh3_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  unsigned char digest[16];
  if (wide)
    xxh3_128_final(&ctx, digest);
  else
    xxh3_64_final(&ctx, digest);
  return to_upper_hex(digest, wide ? 16 : 8);
}

const bool xxh3_steps_registered = register_block_steps(block_steps_of(
    "xxh3", xxh3_stripe_step, xxh3_steps_portable, xxh3_block_steps,
    {{"xxh3", [](const bytes& m, std::size_t piece) { return digest_hex(m, false, piece); }},
     {"xxh128", [](const bytes& m, std::size_t piece) { return digest_hex(m, true, piece); }}}));

TEST(xxh3, a_final_step_leaves_the_message_open) {
  const bytes message = random_bytes(5000, 4);
  for (std::size_t cut : {0, 16, 200, 240, 241, 256, 1024, 1100, 4096}) {
    xxh3_ctx ctx;
    xxh3_init(&ctx);
    xxh3_update(&ctx, message.data(), cut);
    unsigned char early[16];
    xxh3_128_final(&ctx, early);
    xxh3_64_final(&ctx, early);
    EXPECT_EQ(to_upper_hex(early, 8),
              digest_hex(bytes(message.begin(), message.begin() + cut), false));
    xxh3_update(&ctx, message.data() + cut, message.size() - cut);
    unsigned char digest[16];
    xxh3_128_final(&ctx, digest);
    EXPECT_EQ(to_upper_hex(digest, 16), digest_hex(message, true)) << "finished early at " << cut;
  }
}

}  // namespace
