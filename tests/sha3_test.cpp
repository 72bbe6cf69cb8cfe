// SHA3-224/256/384/512 and SHAKE128/256 from the inside: the CAVP known
// answers through the routines in one call and in pieces that straddle the
// blocks, the lengths on either side of the rate (where the two padding bits
// share a byte, or the padding takes a block of its own), the refused digest
// and output lengths, the wipe after the final step; and the block steps,
// registered for the tests of support/block_step_tests.cpp (each step on
// every known answer, SHA-3's and SHAKE's, the accelerated steps against the
// portable one on random messages), and the accelerated steps against the
// portable one at every rate a step takes.
#include "sha3.hpp"
#include "sha3_block_steps.hpp"
#include "support/block_steps.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

std::string shake_hex(std::size_t strength, std::size_t output_bytes, const bytes& message,
                      std::size_t piece = 0) {
  sha3_ctx ctx;
  EXPECT_EQ(shake_init(&ctx, strength, output_bytes), 0);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    sha3_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  std::uint8_t out[168];
  sha3_final(&ctx, out);
  return to_upper_hex(out, output_bytes);
}

TEST(shake, init_takes_the_two_strengths_and_outputs_of_one_squeeze_only) {
  // SHAKE128's 168-byte rate and SHAKE256's 136: an output of a whole rate
  // is the first squeeze entire, one more byte would need a second. The
  // ends of the whole-rate outputs of the empty message, from Python's
  // hashlib, show that the state's last lanes of the rate are written too.
  sha3_ctx ctx;
  ASSERT_EQ(shake_init(&ctx, 128, 168), 0);
  EXPECT_EQ(ctx.rate, 168u);
  ASSERT_EQ(shake_init(&ctx, 256, 136), 0);
  EXPECT_EQ(ctx.rate, 136u);
  EXPECT_EQ(shake_hex(256, 136, {}).substr(0, 64),
            "46B9DD2B0BA88D13233B3FEB743EEB243FCD52EA62B81B82B50C27646ED5762F");
  EXPECT_EQ(shake_hex(128, 168, {}).substr(280),
            "8CCCA8AF0007CD9F5E4C849F167A580B14AABDEFAEE7EEF47CB0FCA9");
  sha3_ctx before;
  std::memset(&ctx, 0x33, sizeof ctx);
  before = ctx;
  const std::pair<std::size_t, std::size_t> refused[] = {
      {128, 0}, {128, 169}, {256, 137}, {224, 28}, {0, 16}, {512, 64}};
  for (auto [strength, out] : refused)
    EXPECT_EQ(shake_init(&ctx, strength, out), -1) << strength << ", " << out;
  EXPECT_EQ(shake_init(nullptr, 128, 16), -1);
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
}

const bool sha3_steps_registered = register_block_steps(block_steps_of(
    "sha3", sha3_block_step, sha3_blocks_portable, sha3_block_steps,
    {{"sha3-224", [](const bytes& m, std::size_t piece) { return sha3_hex(28, m, piece); }},
     {"sha3-256", [](const bytes& m, std::size_t piece) { return sha3_hex(32, m, piece); }},
     {"sha3-384", [](const bytes& m, std::size_t piece) { return sha3_hex(48, m, piece); }},
     {"sha3-512", [](const bytes& m, std::size_t piece) { return sha3_hex(64, m, piece); }},
     {"shake128", [](const bytes& m, std::size_t piece) { return shake_hex(128, 16, m, piece); }},
     {"shake256",
      [](const bytes& m, std::size_t piece) { return shake_hex(256, 32, m, piece); }}}));

// The block step takes any rate that is a multiple of 8 up to 168 bytes, not
// only the four of SHA-3 (SHAKE128's is 168): each accelerated step, from a
// random state over three blocks, against the portable one at every such
// rate.
TEST(sha3, the_accelerated_steps_absorb_at_every_rate_they_take) {
  const std::string text = pseudo_random_bytes(3 * 168, 202);
  const auto* message = reinterpret_cast<const std::uint8_t*>(text.data());
  std::uint64_t start[25];
  const std::string state_bytes = pseudo_random_bytes(sizeof start, 1600);
  std::memcpy(start, state_bytes.data(), sizeof start);
  std::size_t ran = 0;
  for (const auto& s : sha3_block_steps) {
    if (!s.usable(hashrun_cpu::cpu())) continue;
    ++ran;
    for (std::size_t rate = 8; rate <= 168; rate += 8) {
      std::uint64_t expected[25], got[25];
      std::memcpy(expected, start, sizeof start);
      std::memcpy(got, start, sizeof start);
      sha3_blocks_portable(expected, message, 3, rate);
      s.step(got, message, 3, rate);
      ASSERT_EQ(std::memcmp(got, expected, sizeof got), 0) << s.name << ", rate " << rate;
    }
  }
  if (ran == 0) GTEST_SKIP() << "this processor (or build) has no accelerated SHA-3 step";
}

}  // namespace
