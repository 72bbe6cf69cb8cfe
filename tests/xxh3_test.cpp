// XXH3 from the inside: every stripe step against the portable one, the
// known answers through the routines with each step and in pieces that put
// the last stripe across the held bytes, and final steps that leave the
// message open.
#include "support/program.hpp"
#include "support/vectors.hpp"
#include "xxh3.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstring>
#include <random>

namespace {

using namespace test_support;

struct step_row {
  const char* name;
  xxh3_stripe_steps steps;
  bool (*usable)();
};

std::ostream& operator<<(std::ostream& out, const step_row& row) { return out << row.name; }

bool always() { return true; }

const step_row step_rows[] = {
    {"portable", xxh3_steps_portable, always},
#if defined(HASHRUN_XXH3_HAVE_X86)
    {"sse2", {xxh3_accumulate_sse2, xxh3_scramble_sse2}, xxh3_sse2_usable},
    {"avx2", {xxh3_accumulate_avx2, xxh3_scramble_avx2}, xxh3_avx2_usable},
#endif
};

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

// Runs each test with the row's steps in place of the chosen ones.
class xxh3_step : public testing::TestWithParam<step_row> {
 protected:
  void SetUp() override {
    if (!GetParam().usable()) GTEST_SKIP() << "this processor lacks " << GetParam().name;
    saved_ = xxh3_stripe_step;
    xxh3_stripe_step = GetParam().steps;
  }
  void TearDown() override {
    if (GetParam().usable()) xxh3_stripe_step = saved_;
  }
  xxh3_stripe_steps saved_{};
};

TEST_P(xxh3_step, accumulate_and_scramble_match_the_portable_step) {
  const bytes stripes = random_bytes(16 * xxh3_stripe_size, 1);
  const bytes secret = random_bytes(192, 2);
  std::mt19937_64 gen(3);
  for (std::size_t first = 0; first < 16; ++first) {
    for (std::size_t count = 1; first + count <= 16; ++count) {
      std::uint64_t want[8], got[8];
      for (auto& a : want) a = gen();
      std::memcpy(got, want, sizeof want);
      const auto* data = stripes.data() + first * xxh3_stripe_size;
      xxh3_accumulate_portable(want, data, secret.data() + 8 * first, count);
      GetParam().steps.accumulate(got, data, secret.data() + 8 * first, count);
      ASSERT_TRUE(std::equal(want, want + 8, got)) << count << " stripes from " << first;
      xxh3_scramble_portable(want, secret.data() + 8 * first);
      GetParam().steps.scramble(got, secret.data() + 8 * first);
      ASSERT_TRUE(std::equal(want, want + 8, got)) << "scramble at " << first;
    }
  }
}

TEST_P(xxh3_step, known_answers_whole_and_in_pieces) {
  // Pieces of 1 and 63 bytes leave fewer than 64 bytes held after a stripe,
  // so that the last stripe reaches back into the stripe kept before them.
  for (auto [file, wide] : {std::pair{"xxh3.txt", false}, std::pair{"xxh128.txt", true}}) {
    for (const auto& ka : read_known_answers(test_data_dir() + "/" + file)) {
      for (std::size_t piece : {0, 1, 63, 64, 65, 300, 4096})
        EXPECT_EQ(digest_hex(ka.message, wide, piece), ka.digest)
            << file << ", length " << ka.message.size() << " in pieces of " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(steps, xxh3_step, testing::ValuesIn(step_rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(xxh3, a_final_step_leaves_the_message_open) {
  const bytes message = random_bytes(5000, 4);
  for (std::size_t cut : {0, 16, 200, 240, 241, 256, 1024, 1100, 4096}) {
    xxh3_ctx ctx;
    xxh3_init(&ctx);
    xxh3_update(&ctx, message.data(), cut);
    unsigned char early[16];
    xxh3_128_final(&ctx, early);
    xxh3_64_final(&ctx, early);
    EXPECT_EQ(to_upper_hex(early, 8), digest_hex(bytes(message.begin(), message.begin() + cut), false));
    xxh3_update(&ctx, message.data() + cut, message.size() - cut);
    unsigned char digest[16];
    xxh3_128_final(&ctx, digest);
    EXPECT_EQ(to_upper_hex(digest, 16), digest_hex(message, true)) << "finished early at " << cut;
  }
}

}  // namespace
