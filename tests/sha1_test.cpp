// SHA-1 from the inside: the published examples, the states that no file
// reaches (the bit count at its end, input after a result, null pointers),
// the run-at-a-time SHA1Input against the byte-at-a-time rule, and what
// the module renders when its context has stopped. Its block steps are
// registered for the tests of support/block_step_tests.cpp.
#include "sha1.hpp"
#include "sha1_block_steps.hpp"
#include "support/block_steps.hpp"
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/mman.h>

namespace {

using namespace test_support;

const std::uint8_t* u8(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

std::string sha1_hex(const std::uint8_t* data, std::size_t n, std::size_t piece = 0) {
  SHA1Context context;
  SHA1Reset(&context);
  if (piece == 0) piece = std::max<std::size_t>(n, 1);
  for (std::size_t at = 0; at < n; at += piece)
    SHA1Input(&context, data + at, static_cast<unsigned>(std::min(piece, n - at)));
  std::uint8_t digest[20];
  SHA1Result(&context, digest);
  return to_upper_hex(digest, 20);
}

const std::string abc_sha1 = "A9993E364706816ABA3E25717850C26C9CD0D89D";

TEST(sha1, fips_examples_in_any_pieces) {
  // FIPS 180-4's examples (published with it, and in RFC 3174 section 7.3).
  const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const std::string million(1000000, 'a');
  const std::pair<const std::string*, const char*> cases[] = {
      {nullptr, abc_sha1.c_str()},
      {&two_block, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {&million, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  const std::string abc = "abc";
  for (auto [message, expected] : cases) {
    if (message == nullptr) message = &abc;
    for (std::size_t piece : {0, 1, 63, 64, 4096}) {
      EXPECT_EQ(sha1_hex(u8(message->data()), message->size(), piece), expected)
          << message->size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(sha1, lengths_around_the_padding_boundaries) {
  // Messages of n letters "a"; digests from an independent implementation
  // (Python's hashlib).
  const std::pair<unsigned, const char*> cases[] = {
      {55, "C1C8BBDC22796E28C0E15163D20899B65621D65A"},
      {56, "C2DB330F6083854C99D4B5BFB6E8F29F201BE699"},
      {63, "03F09F5B158A7A8CDAD920BDDC29B81C18A551F5"},
      {64, "0098BA824B5C16427BD7A1122A5A442A25EC644D"},
      {119, "EE971065AAA017E0632A8CA6C77BB3BF8B1DFC56"},
      {120, "F34C1488385346A55709BA056DDD08280DD4C6D6"},
  };
  for (auto [n, expected] : cases) {
    const std::vector<std::uint8_t> message(n, 'a');
    EXPECT_EQ(sha1_hex(message.data(), n), expected) << n;
    EXPECT_EQ(sha1_hex(message.data(), n, 1), expected) << n;
    EXPECT_EQ(sha1_hex(message.data(), n, 13), expected) << n;
  }
}

TEST(sha1, one_input_past_two_to_the_32_bits_carries_into_the_high_word) {
  const std::size_t n = std::size_t{1} << 29;
  void* zeros = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  SHA1Context context;
  SHA1Reset(&context);
  SHA1Input(&context, u8("abc"), 3);
  EXPECT_EQ(SHA1Input(&context, static_cast<const std::uint8_t*>(zeros), static_cast<unsigned>(n)),
            shaSuccess);
  EXPECT_EQ(context.Length_Low, 24u);
  EXPECT_EQ(context.Length_High, 1u);
  std::uint8_t digest[20];
  EXPECT_EQ(SHA1Result(&context, digest), shaSuccess);
  // From an independent implementation (Python's hashlib).
  EXPECT_EQ(to_upper_hex(digest, 20), "98EB0814AF8007BF31C470F5CFE6545D8EE70081");
  munmap(zeros, n);
}

// Field by field, naming the first that differs.
testing::AssertionResult same_context(const SHA1Context& got, const SHA1Context& want) {
  auto differs = [](const std::string& field, auto g, auto w) {
    return testing::AssertionFailure() << field << " is " << +g << ", expected " << +w;
  };
  for (int i = 0; i < 5; ++i)
    if (got.Intermediate_Hash[i] != want.Intermediate_Hash[i])
      return differs("Intermediate_Hash[" + std::to_string(i) + "]", got.Intermediate_Hash[i],
                     want.Intermediate_Hash[i]);
  if (got.Length_Low != want.Length_Low)
    return differs("Length_Low", got.Length_Low, want.Length_Low);
  if (got.Length_High != want.Length_High)
    return differs("Length_High", got.Length_High, want.Length_High);
  if (got.Message_Block_Index != want.Message_Block_Index)
    return differs("Message_Block_Index", got.Message_Block_Index, want.Message_Block_Index);
  for (int i = 0; i < 64; ++i)
    if (got.Message_Block[i] != want.Message_Block[i])
      return differs("Message_Block[" + std::to_string(i) + "]", got.Message_Block[i],
                     want.Message_Block[i]);
  if (got.Computed != want.Computed) return differs("Computed", got.Computed, want.Computed);
  if (got.Corrupted != want.Corrupted) return differs("Corrupted", got.Corrupted, want.Corrupted);
  return testing::AssertionSuccess();
}

// A started context whose Message_Block holds a pattern, so that a byte
// stored where none should be shows.
class sha1_context : public testing::Test {
 protected:
  void SetUp() override { restart(); }
  void restart() {
    SHA1Reset(&context_);
    std::memset(context_.Message_Block, 0x5C, sizeof context_.Message_Block);
  }
  // The bit count `bytes_left` bytes before it wraps, with `index` bytes held.
  void near_the_end(std::uint64_t bytes_left, int index) {
    const std::uint64_t bits = 0 - 8 * bytes_left;
    context_.Length_Low = static_cast<std::uint32_t>(bits);
    context_.Length_High = static_cast<std::uint32_t>(bits >> 32);
    context_.Message_Block_Index = index;
  }
  std::string finish() {
    std::uint8_t digest[20];
    EXPECT_EQ(SHA1Result(&context_, digest), shaSuccess);
    return to_upper_hex(digest, 20);
  }
  SHA1Context context_{};
};

TEST_F(sha1_context, the_byte_that_wraps_the_count_is_taken_and_none_after_it) {
  const std::uint8_t three[] = {0x11, 0x22, 0x33};
  // 63 bytes held is where a real message of 2^61 - 1 bytes stands: the
  // wrapping byte also completes a block. 5 bytes held shows the store alone.
  for (int index : {63, 5}) {
    SCOPED_TRACE("index " + std::to_string(index));
    restart();
    near_the_end(1, index);
    SHA1Context expected = context_;
    expected.Message_Block[index] = 0x11;
    expected.Message_Block_Index = index + 1;
    if (index == 63) {
      sha1_blocks_portable(expected.Intermediate_Hash, expected.Message_Block, 1);
      expected.Message_Block_Index = 0;
    }
    expected.Length_Low = expected.Length_High = 0;
    expected.Corrupted = shaNull;

    EXPECT_EQ(SHA1Input(&context_, three, 3), shaSuccess);
    EXPECT_TRUE(same_context(context_, expected));

    std::uint8_t digest[20];
    std::memset(digest, 0xEE, sizeof digest);
    EXPECT_EQ(SHA1Input(&context_, three, 1), shaNull);
    EXPECT_EQ(SHA1Result(&context_, digest), shaNull);
    EXPECT_EQ(SHA1Input(&context_, three, 3), shaNull);
    EXPECT_TRUE(same_context(context_, expected));
    EXPECT_TRUE(std::all_of(digest, digest + 20, [](std::uint8_t b) { return b == 0xEE; }));
  }
  SHA1Reset(&context_);
  SHA1Input(&context_, u8("abc"), 3);
  EXPECT_EQ(finish(), abc_sha1);
}

TEST_F(sha1_context, only_the_low_word_wrapping_carries_one_and_nothing_else) {
  context_.Length_Low = 0xFFFFFFF8;
  context_.Length_High = 7;
  context_.Message_Block_Index = 63;
  SHA1Context expected = context_;
  expected.Message_Block[63] = 'x';
  sha1_blocks_portable(expected.Intermediate_Hash, expected.Message_Block, 1);
  expected.Message_Block[0] = 'y';
  expected.Message_Block_Index = 1;
  expected.Length_Low = 8;
  expected.Length_High = 8;

  EXPECT_EQ(SHA1Input(&context_, u8("xy"), 2), shaSuccess);
  EXPECT_TRUE(same_context(context_, expected));
}

TEST_F(sha1_context, input_after_the_result_stops_the_context_until_reset) {
  SHA1Input(&context_, u8("abc"), 3);
  ASSERT_EQ(finish(), abc_sha1);
  const SHA1Context final_state = context_;

  EXPECT_EQ(SHA1Input(&context_, u8("d"), 1), shaStateError);
  EXPECT_EQ(context_.Corrupted, shaStateError);
  std::uint8_t digest[20];
  std::memset(digest, 0xEE, sizeof digest);
  EXPECT_EQ(SHA1Result(&context_, digest), shaStateError);
  EXPECT_TRUE(std::all_of(digest, digest + 20, [](std::uint8_t b) { return b == 0xEE; }));
  EXPECT_EQ(SHA1Input(&context_, u8("d"), 1), shaStateError);

  SHA1Context expected = final_state;  // the digest words are kept
  expected.Corrupted = shaStateError;
  EXPECT_TRUE(same_context(context_, expected));

  SHA1Reset(&context_);
  SHA1Input(&context_, u8("abc"), 3);
  EXPECT_EQ(finish(), abc_sha1);
}

TEST_F(sha1_context, a_second_result_writes_the_same_digest_from_the_final_state) {
  SHA1Input(&context_, u8("abc"), 3);
  EXPECT_EQ(finish(), abc_sha1);
  EXPECT_EQ(context_.Computed, 1);
  EXPECT_EQ(context_.Length_Low, 0u);
  EXPECT_EQ(context_.Length_High, 0u);
  EXPECT_EQ(context_.Message_Block_Index, 0);
  EXPECT_TRUE(std::all_of(context_.Message_Block, context_.Message_Block + 64,
                          [](std::uint8_t b) { return b == 0; }));
  const SHA1Context final_state = context_;
  EXPECT_EQ(finish(), abc_sha1);
  EXPECT_TRUE(same_context(context_, final_state));
}

TEST_F(sha1_context, null_pointers_return_1_and_change_nothing) {
  std::uint8_t digest[20];
  EXPECT_EQ(SHA1Reset(nullptr), shaNull);
  EXPECT_EQ(SHA1Input(nullptr, u8("a"), 1), shaNull);
  EXPECT_EQ(SHA1Result(nullptr, digest), shaNull);

  SHA1Input(&context_, u8("ab"), 2);
  const SHA1Context before = context_;
  EXPECT_EQ(SHA1Input(&context_, nullptr, 1), shaNull);
  EXPECT_EQ(SHA1Result(&context_, nullptr), shaNull);
  EXPECT_TRUE(same_context(context_, before));
  SHA1Input(&context_, u8("c"), 1);  // the same message goes on
  EXPECT_EQ(finish(), abc_sha1);
}

TEST_F(sha1_context, empty_input_returns_0_and_changes_nothing_in_every_state) {
  const std::uint8_t byte = 'a';
  auto expect_no_change = [&](const char* state) {
    SCOPED_TRACE(state);
    const SHA1Context before = context_;
    EXPECT_EQ(SHA1Input(&context_, &byte, 0), shaSuccess);
    EXPECT_EQ(SHA1Input(&context_, nullptr, 0), shaSuccess);
    EXPECT_TRUE(same_context(context_, before));
  };
  EXPECT_EQ(SHA1Input(nullptr, nullptr, 0), shaSuccess);
  SHA1Input(&context_, u8("ab"), 2);
  expect_no_change("taking input");
  std::uint8_t digest[20];
  SHA1Result(&context_, digest);
  expect_no_change("final");
  SHA1Input(&context_, &byte, 1);
  expect_no_change("stopped by input after the result");
  restart();
  near_the_end(1, 0);
  SHA1Input(&context_, &byte, 1);
  expect_no_change("stopped by the bit count");
}

// SHA1Input's byte loop as the routine is defined: each byte stored, the
// count advanced by 8 with its carries, the block step when the block is
// full; stop before a byte once Corrupted is set.
void input_byte_at_a_time(SHA1Context* context, const std::uint8_t* bytes, unsigned length) {
  for (unsigned i = 0; i < length && context->Corrupted == 0; ++i) {
    context->Message_Block[context->Message_Block_Index++] = bytes[i];
    context->Length_Low += 8;
    if (context->Length_Low == 0 && ++context->Length_High == 0) context->Corrupted = shaNull;
    if (context->Message_Block_Index == 64) SHA1ProcessMessageBlock(context);
  }
}

TEST_F(sha1_context, runs_and_whole_blocks_end_as_the_byte_at_a_time_rule_does) {
  const std::string data = pseudo_random_bytes(5000, 42);
  const auto* bytes = u8(data.data());
  struct count {
    std::uint32_t high, low;
  };
  const count counts[] = {
      {0, 0},                                                // a fresh message
      {3, 0xFFFFFFF8},           {3, 0xFFFFFFF8 - 8 * 64},   // the low word about to wrap
      {0xFFFFFFFF, 0xFFFFFFF8},  {0xFFFFFFFF, 0xFFFFFFF0},   // 1 and 2 bytes to the end
      {0xFFFFFFFF, 0xFFFFFFE8},  {0xFFFFFFFF, 0xFFFFFE00},   // 3 and 64
      {0xFFFFFFFF, 0xFFFFFDF8},  {0xFFFFFFFF, 0xFFFFF7F8},   // 65 and 257
      {0xFFFFFFFF, 0xFFFF8000},                              // 4096
      {0xFFFFFFFF, 0xFFFFFFFC},  // no multiple of 8: the low word never carries
  };
  const unsigned lengths[] = {1,  2,  3,   32,  33,  55,  62,   63,   64,
                              65, 127, 128, 129, 200, 4096, 4097, 5000};
  for (int index : {0, 1, 31, 63}) {
    for (auto [high, low] : counts) {
      for (unsigned length : lengths) {
        SCOPED_TRACE(testing::Message() << "index " << index << ", count " << std::hex << high
                                        << ":" << low << std::dec << ", length " << length);
        restart();
        SHA1Input(&context_, bytes + 4000, 37);  // chaining words other than the initial ones
        context_.Length_High = high;
        context_.Length_Low = low;
        context_.Message_Block_Index = index;
        SHA1Context by_bytes = context_;
        input_byte_at_a_time(&by_bytes, bytes, length);
        EXPECT_EQ(SHA1Input(&context_, bytes, length), shaSuccess);
        ASSERT_TRUE(same_context(context_, by_bytes));
      }
    }
  }
}

const bool sha1_steps_registered = register_block_steps(block_steps_of(
    "sha1", sha1_block_step, sha1_blocks_portable, sha1_block_steps,
    {{"sha1", [](const bytes& m, std::size_t piece) { return sha1_hex(m.data(), m.size(), piece); }}}));

// A private copy of the module, so that this process loads it afresh with
// its context all zero, whatever other tests did.
class fresh_sha1_module : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(shipped_module_dir() + "/XSHA1.DLL", dir_.path() + "/XSHA1.DLL");
    module_ = std::make_unique<loaded_module>(dir_.path() + "/XSHA1.DLL", true);
  }
  scratch_dir dir_;
  std::unique_ptr<loaded_module> module_;
};

const std::string forty_zeros(40, '0');

// Without DIGESTINIT the all-zero context is a message of length 0 with
// all-zero chaining words. Digests from an independent SHA-1 compression
// (a few lines of Python) run from those words.
TEST_F(fresh_sha1_module, result_without_init_runs_from_all_zero_words) {
  EXPECT_EQ(module_->result_text(), "0FFD8D43B4E33C7C53461BD10F27A5461050D90D");
}

TEST_F(fresh_sha1_module, input_without_init_runs_from_all_zero_words) {
  module_->update(u8("abc"), 3);
  EXPECT_EQ(module_->result_text(), "3E8781F493C1C6D6888F8A670B50BEEC99B2C36B");
}

TEST_F(fresh_sha1_module, a_second_result_renders_the_same_digest) {
  EXPECT_EQ(module_->digest({'a', 'b', 'c'}), abc_sha1);
  EXPECT_EQ(module_->result_text(), abc_sha1);
}

TEST_F(fresh_sha1_module, input_after_the_result_renders_forty_zeros_until_init) {
  EXPECT_EQ(module_->digest({'a', 'b', 'c'}), abc_sha1);
  module_->update(u8("d"), 1);
  EXPECT_EQ(module_->result_text(), forty_zeros);
  EXPECT_EQ(module_->result_text(), forty_zeros);
  EXPECT_EQ(module_->digest({'a', 'b', 'c'}), abc_sha1);
}

}  // namespace
