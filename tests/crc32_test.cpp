// CRC-32 from the inside: the steps through the shared block-step tests
// (every known answer with each step, the PCLMULQDQ step against the
// portable one), and the PCLMULQDQ step against the portable one at every
// length across its folding runs and at every alignment, from any register.
#include "crc32.hpp"
#include "crc32_block_steps.hpp"
#include "support/block_steps.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using namespace test_support;

std::string crc_hex(const bytes& message, std::size_t piece = 0) {
  crc32_ctx ctx;
  crc32_init(&ctx);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    crc32_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  unsigned char digest[4];
  crc32_final(&ctx, digest);
  return to_upper_hex(digest, 4);
}

const bool crc32_steps_registered =
    register_block_steps(block_steps_of("crc32", crc32_step, crc32_bytes_portable, crc32_block_steps,
                                        {{"crc32", crc_hex}}));

#if defined(HASHRUN_CRC32_HAVE_PCLMUL)
TEST(crc32, the_pclmul_step_agrees_with_the_portable_step_at_every_length_and_alignment) {
  if (!step_usable(crc32_block_steps, "pclmul")) GTEST_SKIP() << "this processor lacks PCLMULQDQ";
  std::mt19937 gen(3309);
  bytes data(4096 + 400);
  for (auto& b : data) b = static_cast<unsigned char>(gen());
  // Every length to past the first folding runs and the 16-byte folds
  // after them, then around a read block.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (std::size_t n = 4080; n <= 4112; ++n) lengths.push_back(n);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t n : lengths) {
      const std::uint32_t start = static_cast<std::uint32_t>(gen());
      ASSERT_EQ(crc32_bytes_pclmul(start, data.data() + offset, n),
                crc32_bytes_portable(start, data.data() + offset, n))
          << n << " bytes at offset " << offset;
    }
  }
}
#endif

}  // namespace
