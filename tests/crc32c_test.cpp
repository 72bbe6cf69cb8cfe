// CRC-32C from the inside: the steps through the shared block-step tests
// (every known answer with each step, the SSE4.2 step against the portable
// one), and the SSE4.2 and AVX-512 steps against the portable one at every
// length across their runs and at every alignment, from any register.
#include "crc32c.hpp"
#include "crc32c_block_steps.hpp"
#include "support/block_steps.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace test_support;

std::string crc_hex(const bytes& message, std::size_t piece = 0) {
  crc32c_ctx ctx;
  crc32c_init(&ctx);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    crc32c_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  unsigned char digest[4];
  crc32c_final(&ctx, digest);
  return to_upper_hex(digest, 4);
}

const bool crc32c_steps_registered =
    register_block_steps(block_steps_of("crc32c", crc32c_step, crc32c_bytes_portable, crc32c_block_steps,
                                        {{"crc32c", crc_hex}}));

TEST(crc32c, the_check_value_of_123456789) {
  const bytes nine = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc_hex(nine), "E3069283");
}

#if defined(HASHRUN_CRC32C_HAVE_SSE42)
// Every length to past two short runs of the SSE4.2 step and past the
// AVX-512 step's shortest piece and its 64- and 256-byte folds, then around
// one, two and three long runs of the SSE4.2 step, at every alignment, each
// from a random register.
void agrees_with_the_portable_step(crc32c_bytes_fn step) {
  std::mt19937 gen(5);
  bytes data(3 * 4080 + 400);
  for (auto& b : data) b = static_cast<unsigned char>(gen());
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 800; ++n) lengths.push_back(n);
  for (std::size_t base : {4048, 4096, 8096, 12144})
    for (std::size_t n = base - 10; n <= base + 10; ++n) lengths.push_back(n);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t n : lengths) {
      const std::uint32_t start = static_cast<std::uint32_t>(gen());
      ASSERT_EQ(step(start, data.data() + offset, n),
                crc32c_bytes_portable(start, data.data() + offset, n))
          << n << " bytes at offset " << offset;
    }
  }
}

TEST(crc32c, the_sse42_step_agrees_with_the_portable_step_at_every_length_and_alignment) {
  if (!step_usable(crc32c_block_steps, "sse42")) GTEST_SKIP() << "this processor lacks SSE4.2 or PCLMULQDQ";
  agrees_with_the_portable_step(crc32c_bytes_sse42);
}

#if defined(HASHRUN_CRC32C_HAVE_AVX512)
TEST(crc32c, the_avx512_step_agrees_with_the_portable_step_at_every_length_and_alignment) {
  if (!step_usable(crc32c_block_steps, "avx512"))
    GTEST_SKIP() << "this processor lacks AVX-512F or VPCLMULQDQ, or its OS does not save "
                    "the ZMM state";
  agrees_with_the_portable_step(crc32c_bytes_avx512);
}
#endif
#endif

}  // namespace
