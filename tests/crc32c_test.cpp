// CRC-32C from the inside: the RFC 3720 examples and known answers with
// every step, whole and in pieces; the accelerated step against the portable
// one at every length across its strides and at every alignment.
#include "crc32c.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

namespace {

using namespace test_support;

struct step_row {
  const char* name;
  crc32c_bytes_fn step;
  bool (*usable)();
};

std::ostream& operator<<(std::ostream& out, const step_row& row) { return out << row.name; }

bool always() { return true; }

const step_row step_rows[] = {
    {"portable", crc32c_bytes_portable, always},
#if defined(HASHRUN_CRC32C_HAVE_SSE42)
    {"sse42", crc32c_bytes_sse42, crc32c_sse42_usable},
#endif
};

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

class crc32c_step_test : public testing::TestWithParam<step_row> {
 protected:
  void SetUp() override {
    if (!GetParam().usable()) GTEST_SKIP() << "this processor lacks " << GetParam().name;
    saved_ = crc32c_step;
    crc32c_step = GetParam().step;
  }
  void TearDown() override {
    if (GetParam().usable()) crc32c_step = saved_;
  }
  crc32c_bytes_fn saved_ = nullptr;
};

TEST_P(crc32c_step_test, known_answers_whole_and_in_pieces) {
  const auto answers = read_known_answers(test_data_dir() + "/crc32c.txt");
  ASSERT_EQ(answers[5].digest, "E3069283");  // the check value of "123456789"
  for (const auto& ka : answers) {
    for (std::size_t piece : {0, 1, 7, 383, 4096})
      EXPECT_EQ(crc_hex(ka.message, piece), ka.digest)
          << "length " << ka.message.size() << " in pieces of " << piece;
  }
}

TEST_P(crc32c_step_test, agrees_with_the_portable_step_at_every_length_and_alignment) {
  std::mt19937 gen(5);
  bytes data(3 * 4080 + 400);
  for (auto& b : data) b = static_cast<unsigned char>(gen());
  // Every length to past two short runs, then around one, two and three long
  // ones.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 800; ++n) lengths.push_back(n);
  for (std::size_t base : {4048, 8096, 12144})
    for (std::size_t n = base - 10; n <= base + 10; ++n) lengths.push_back(n);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t n : lengths) {
      const std::uint32_t start = static_cast<std::uint32_t>(gen());
      ASSERT_EQ(GetParam().step(start, data.data() + offset, n),
                crc32c_bytes_portable(start, data.data() + offset, n))
          << n << " bytes at offset " << offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(steps, crc32c_step_test, testing::ValuesIn(step_rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
