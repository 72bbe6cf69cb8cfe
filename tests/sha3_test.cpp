// SHA3-224/256/384/512 from the inside: the CAVP known answers through the
// routines in one call and in pieces that straddle the blocks, the lengths
// on either side of the rate (where the two padding bits share a byte, or
// the padding takes a block of its own), the refused digest lengths, the
// wipe after the final step, and the BMI1/BMI2 block step against the
// portable one.
#include "sha3.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace test_support;

struct variant {
  std::size_t digest_bytes;
  std::size_t rate;
  const char* short_file;
  const char* long_file;
};

const variant variants[] = {
    {28, 144, "SHA3_224ShortMsg.rsp", "SHA3_224LongMsg.rsp"},
    {32, 136, "SHA3_256ShortMsg.rsp", "SHA3_256LongMsg.rsp"},
    {48, 104, "SHA3_384ShortMsg.rsp", "SHA3_384LongMsg.rsp"},
    {64, 72, "SHA3_512ShortMsg.rsp", "SHA3_512LongMsg.rsp"},
};

std::string sha3_hex(std::size_t digest_bytes, const bytes& message, std::size_t piece = 0) {
  sha3_ctx ctx;
  EXPECT_EQ(sha3_init(&ctx, digest_bytes), 0);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    sha3_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  std::uint8_t digest[64];
  sha3_final(&ctx, digest);
  return to_upper_hex(digest, digest_bytes);
}

std::vector<known_answer> answers_of(const variant& v) {
  auto answers = read_known_answers(test_data_dir() + "/" + v.short_file);
  const auto more = read_known_answers(test_data_dir() + "/" + v.long_file);
  answers.insert(answers.end(), more.begin(), more.end());
  return answers;
}

TEST(sha3, cavp_known_answers_in_one_call_and_in_pieces) {
  for (const auto& v : variants) {
    const auto answers = answers_of(v);
    ASSERT_GT(answers.size(), 150u) << v.short_file;
    for (const auto& ka : answers) {
      EXPECT_EQ(sha3_hex(v.digest_bytes, ka.message), ka.digest)
          << v.digest_bytes << " bytes, length " << ka.message.size();
      // 7 and rate + 1 never divide the rate: every piece boundary falls in
      // a different place of a block.
      for (std::size_t piece : {std::size_t{7}, v.rate + 1})
        EXPECT_EQ(sha3_hex(v.digest_bytes, ka.message, piece), ka.digest)
            << v.digest_bytes << " bytes, length " << ka.message.size() << " in pieces of "
            << piece;
    }
  }
}

TEST(sha3, short_messages_cover_both_sides_of_the_rate) {
  // A message of rate - 1 bytes ends in one padding byte 0x86; one of rate
  // bytes needs a whole block of padding. The CAVP short messages hold both
  // (and the answers above check them); this keeps that true.
  for (const auto& v : variants) {
    bool below = false, at = false;
    for (const auto& ka : read_known_answers(test_data_dir() + "/" + v.short_file)) {
      below |= ka.message.size() == v.rate - 1;
      at |= ka.message.size() == v.rate;
    }
    EXPECT_TRUE(below && at) << v.short_file;
  }
}

TEST(sha3, init_sets_the_rate_from_the_digest_length_and_refuses_others) {
  for (const auto& v : variants) {
    sha3_ctx ctx;
    ASSERT_EQ(sha3_init(&ctx, v.digest_bytes), 0);
    EXPECT_EQ(ctx.rate, v.rate);
  }
  sha3_ctx ctx, before;
  std::memset(&ctx, 0x33, sizeof ctx);
  before = ctx;
  for (std::size_t bad : {0, 1, 20, 31, 33, 65, 100})
    EXPECT_EQ(sha3_init(&ctx, bad), -1) << bad;
  EXPECT_EQ(sha3_init(nullptr, 32), -1);
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

TEST(sha3, final_wipes_the_context_and_a_zero_context_takes_and_writes_nothing) {
  sha3_ctx ctx;
  sha3_init(&ctx, 32);
  sha3_update(&ctx, "abc", 3);
  std::uint8_t digest[64];
  sha3_final(&ctx, digest);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](std::uint8_t b) { return b == 0; }));
  sha3_update(&ctx, "abc", 3);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](std::uint8_t b) { return b == 0; }));
  std::memset(digest, 0xEE, sizeof digest);
  sha3_final(&ctx, digest);
  EXPECT_TRUE(std::all_of(digest, digest + 64, [](std::uint8_t b) { return b == 0xEE; }));
}

TEST(sha3_block_step, is_chosen_at_load_from_what_the_processor_offers) {
#if defined(HASHRUN_SHA3_HAVE_BMI2)
  EXPECT_EQ(sha3_block_step, sha3_bmi2_usable() ? sha3_blocks_bmi2 : sha3_blocks_portable);
#else
  EXPECT_EQ(sha3_block_step, sha3_blocks_portable);
#endif
}

class sha3_block_steps : public testing::Test {
 protected:
  void SetUp() override {
    if (!sha3_bmi2_usable())
      GTEST_SKIP() << "this processor (or build) lacks BMI1/BMI2: only the portable SHA-3 "
                      "block step runs here";
  }
  void TearDown() override { sha3_block_step = chosen_; }
  const sha3_blocks_fn chosen_ = sha3_block_step;
};

#if defined(HASHRUN_SHA3_HAVE_BMI2)
TEST_F(sha3_block_steps, accelerated_matches_portable_on_random_states_and_blocks) {
  // Every rate the step allows, SHAKE's 168 and 136 among them, and runs of
  // one to three blocks: the state must come out the same.
  std::mt19937_64 generator(202);
  std::uint8_t blocks[3 * 168];
  for (std::size_t rate = 8; rate <= 168; rate += 8) {
    for (std::size_t count = 1; count <= 3; ++count) {
      std::uint64_t expected[25], got[25];
      for (auto& w : expected) w = generator();
      for (auto& b : blocks) b = static_cast<std::uint8_t>(generator());
      std::memcpy(got, expected, sizeof got);
      sha3_blocks_portable(expected, blocks, count, rate);
      sha3_blocks_bmi2(got, blocks, count, rate);
      ASSERT_EQ(std::memcmp(expected, got, sizeof got), 0) << "rate " << rate << ", " << count;
    }
  }
}

TEST_F(sha3_block_steps, both_give_the_cavp_known_answers) {
  const std::pair<sha3_blocks_fn, const char*> steps[] = {
      {sha3_blocks_portable, "portable"}, {sha3_blocks_bmi2, "BMI1/BMI2"}};
  for (auto [step, name] : steps) {
    sha3_block_step = step;
    for (const auto& v : variants)
      for (const auto& ka : answers_of(v))
        EXPECT_EQ(sha3_hex(v.digest_bytes, ka.message), ka.digest)
            << v.digest_bytes << " bytes, length " << ka.message.size() << ", " << name;
  }
}
#endif

}  // namespace
