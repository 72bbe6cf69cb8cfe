// SHA-224/256 and SHA-384/512 from the inside: the states of the context
// (final, stopped by input after the result, stopped by bit-count overflow),
// null pointers and empty input, the bit count's carries, one long call
// against byte-at-a-time input. The block steps are registered for the
// tests of support/block_step_tests.cpp.
#include "sha256.hpp"
#include "sha256_block_steps.hpp"
#include "sha512.hpp"
#include "sha512_block_steps.hpp"
#include "support/block_steps.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

namespace {

using namespace test_support;

// What the tests need to know of one method: its routines, its portable
// block step, its sizes and how to read and set its bit count, whose width is
// 64 or 128 bits.
struct sha224_method {
  using context = SHA224Context;
  static constexpr std::size_t digest_size = 28, block_size = 64;
  static constexpr const char* abc =
      "23097D223405D8228642A477BDA255B32AADBCE4BDA0B3F7E36C9DA7";
  static int reset(context* c) { return SHA224Reset(c); }
  static int input(context* c, const std::uint8_t* m, unsigned n) { return SHA224Input(c, m, n); }
  static int result(context* c, std::uint8_t* d) { return SHA224Result(c, d); }
  static constexpr auto blocks = sha256_blocks_portable;
};
struct sha256_method {
  using context = SHA256Context;
  static constexpr std::size_t digest_size = 32, block_size = 64;
  static constexpr const char* abc =
      "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  static int reset(context* c) { return SHA256Reset(c); }
  static int input(context* c, const std::uint8_t* m, unsigned n) { return SHA256Input(c, m, n); }
  static int result(context* c, std::uint8_t* d) { return SHA256Result(c, d); }
  static constexpr auto blocks = sha256_blocks_portable;
};
struct sha384_method {
  using context = SHA384Context;
  static constexpr std::size_t digest_size = 48, block_size = 128;
  static constexpr const char* abc =
      "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED"
      "8086072BA1E7CC2358BAECA134C825A7";
  static int reset(context* c) { return SHA384Reset(c); }
  static int input(context* c, const std::uint8_t* m, unsigned n) { return SHA384Input(c, m, n); }
  static int result(context* c, std::uint8_t* d) { return SHA384Result(c, d); }
  static constexpr auto blocks = sha512_blocks_portable;
};
struct sha512_method {
  using context = SHA512Context;
  static constexpr std::size_t digest_size = 64, block_size = 128;
  static constexpr const char* abc =
      "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
      "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F";
  static int reset(context* c) { return SHA512Reset(c); }
  static int input(context* c, const std::uint8_t* m, unsigned n) { return SHA512Input(c, m, n); }
  static int result(context* c, std::uint8_t* d) { return SHA512Result(c, d); }
  static constexpr auto blocks = sha512_blocks_portable;
};

// The bit count as (high, low) words, and setting it to 2^width - bits.
std::pair<std::uint64_t, std::uint64_t> count(const SHA256Context& c) {
  return {c.Length_High, c.Length_Low};
}
std::pair<std::uint64_t, std::uint64_t> count(const SHA512Context& c) {
  return {c.Length_High, c.Length_Low};
}
void set_count(SHA256Context& c, std::uint64_t high, std::uint64_t low) {
  c.Length_High = static_cast<std::uint32_t>(high);
  c.Length_Low = static_cast<std::uint32_t>(low);
}
void set_count(SHA512Context& c, std::uint64_t high, std::uint64_t low) {
  c.Length_High = high;
  c.Length_Low = low;
}
void set_bits_before_wrap(SHA256Context& c, std::uint64_t bits) {
  const std::uint64_t n = 0 - bits;
  set_count(c, n >> 32, n & 0xFFFFFFFF);
}
void set_bits_before_wrap(SHA512Context& c, std::uint64_t bits) { set_count(c, ~0ull, 0 - bits); }
std::uint64_t low_word_max(const SHA256Context&) { return 0xFFFFFFFF; }
std::uint64_t low_word_max(const SHA512Context&) { return ~0ull; }

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(generator());
  return out;
}

template <typename Context>
bool same(const Context& a, const Context& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The same state: equal but maybe for bytes of Message_Block past the index,
// which are never read before they are written again.
template <typename Context>
bool same_state(const Context& a, const Context& b) {
  return std::memcmp(a.Intermediate_Hash, b.Intermediate_Hash, sizeof a.Intermediate_Hash) == 0 &&
         a.Length_Low == b.Length_Low && a.Length_High == b.Length_High &&
         a.Message_Block_Index == b.Message_Block_Index &&
         std::memcmp(a.Message_Block, b.Message_Block,
                     static_cast<std::size_t>(a.Message_Block_Index)) == 0 &&
         a.Computed == b.Computed && a.Corrupted == b.Corrupted;
}

template <typename M>
class sha2_states : public testing::Test {
 protected:
  using context = typename M::context;
  static constexpr std::size_t N = M::digest_size, B = M::block_size;

  // A context in the middle of a message: reset, then `n` bytes.
  context started(std::size_t n = 0) {
    context c;
    std::memset(&c, 0x5C, sizeof c);  // garbage that Reset must not depend on
    EXPECT_EQ(M::reset(&c), shaSuccess);
    const auto bytes = random_bytes(n, 11);
    if (n != 0) {
      EXPECT_EQ(M::input(&c, bytes.data(), static_cast<unsigned>(n)), shaSuccess);
    }
    return c;
  }

  // Result into a buffer one block long, filled with 0xEE beforehand.
  std::vector<std::uint8_t> result(context& c, int expected_code = shaSuccess) {
    std::vector<std::uint8_t> out(128, 0xEE);
    EXPECT_EQ(M::result(&c, out.data()), expected_code);
    return out;
  }

  std::string abc_digest(context& c) {
    EXPECT_EQ(M::input(&c, reinterpret_cast<const std::uint8_t*>("abc"), 3), shaSuccess);
    const auto out = result(c);
    return to_upper_hex(out.data(), N);
  }

  static bool untouched(const std::vector<std::uint8_t>& out, std::size_t from = 0) {
    return std::all_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                       [](std::uint8_t b) { return b == 0xEE; });
  }
};

using methods = testing::Types<sha224_method, sha256_method, sha384_method, sha512_method>;
TYPED_TEST_SUITE(sha2_states, methods);

TYPED_TEST(sha2_states, result_twice_writes_the_same_digest_and_leaves_a_final_context) {
  auto c = this->started();
  EXPECT_EQ(this->abc_digest(c), TypeParam::abc);
  EXPECT_EQ(c.Computed, 1);
  EXPECT_EQ(c.Corrupted, 0);
  EXPECT_EQ(count(c), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
  EXPECT_EQ(c.Message_Block_Index, 0);
  EXPECT_TRUE(std::all_of(std::begin(c.Message_Block), std::end(c.Message_Block),
                          [](std::uint8_t b) { return b == 0; }));
  const auto again = this->result(c);
  EXPECT_EQ(to_upper_hex(again.data(), this->N), TypeParam::abc);
  EXPECT_TRUE(this->untouched(again, this->N)) << "wrote past the digest";
}

TYPED_TEST(sha2_states, input_after_the_result_stops_the_context_until_reset) {
  auto c = this->started();
  this->abc_digest(c);
  const std::uint8_t byte = 'x';
  EXPECT_EQ(TypeParam::input(&c, &byte, 1), shaStateError);
  EXPECT_EQ(c.Corrupted, shaStateError);
  EXPECT_EQ(c.Computed, 1);
  EXPECT_EQ(TypeParam::input(&c, &byte, 1), shaStateError);
  EXPECT_EQ(TypeParam::input(&c, &byte, 0), shaSuccess);
  EXPECT_TRUE(this->untouched(this->result(c, shaStateError)));
  EXPECT_EQ(TypeParam::reset(&c), shaSuccess);
  EXPECT_EQ(this->abc_digest(c), TypeParam::abc);
}

TYPED_TEST(sha2_states, null_pointers_return_1_and_change_nothing) {
  auto c = this->started();
  const auto* abc = reinterpret_cast<const std::uint8_t*>("abc");
  ASSERT_EQ(TypeParam::input(&c, abc, 1), shaSuccess);
  const auto before = c;
  std::uint8_t digest[64];
  EXPECT_EQ(TypeParam::reset(nullptr), shaNull);
  EXPECT_EQ(TypeParam::input(nullptr, abc, 1), shaNull);
  EXPECT_EQ(TypeParam::input(&c, nullptr, 1), shaNull);
  EXPECT_EQ(TypeParam::result(nullptr, digest), shaNull);
  EXPECT_EQ(TypeParam::result(&c, nullptr), shaNull);
  EXPECT_TRUE(same(c, before));
  // The message goes on as if nothing had happened.
  ASSERT_EQ(TypeParam::input(&c, abc + 1, 2), shaSuccess);
  const auto out = this->result(c);
  EXPECT_EQ(to_upper_hex(out.data(), this->N), TypeParam::abc);
}

TYPED_TEST(sha2_states, empty_input_returns_0_at_once_in_every_state) {
  EXPECT_EQ(TypeParam::input(nullptr, nullptr, 0), shaSuccess);
  auto c = this->started(5);
  auto before = c;
  EXPECT_EQ(TypeParam::input(&c, nullptr, 0), shaSuccess);
  EXPECT_TRUE(same(c, before));
  this->result(c);
  before = c;
  const std::uint8_t byte = 0;
  EXPECT_EQ(TypeParam::input(&c, &byte, 0), shaSuccess);
  EXPECT_TRUE(same(c, before)) << "an empty input after the result must not stop the context";
}

TYPED_TEST(sha2_states, the_byte_that_overflows_the_bit_count_is_taken_and_stops_the_context) {
  auto c = this->started(5);
  set_bits_before_wrap(c, 8);
  std::memset(c.Message_Block + 5, 0x11, sizeof c.Message_Block - 5);
  const std::uint8_t xyz[] = {'X', 'Y', 'Z'};
  EXPECT_EQ(TypeParam::input(&c, xyz, 3), shaSuccess);
  EXPECT_EQ(c.Corrupted, shaNull);
  EXPECT_EQ(c.Message_Block_Index, 6);
  EXPECT_EQ(c.Message_Block[5], 'X');
  EXPECT_EQ(c.Message_Block[6], 0x11) << "a byte after the overflowing one was taken";
  EXPECT_EQ(count(c), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));

  const auto stopped = c;
  EXPECT_EQ(TypeParam::input(&c, xyz, 1), shaNull);
  EXPECT_TRUE(this->untouched(this->result(c, shaNull)));
  EXPECT_TRUE(same(c, stopped));
  EXPECT_EQ(TypeParam::reset(&c), shaSuccess);
  EXPECT_EQ(this->abc_digest(c), TypeParam::abc);
}

TYPED_TEST(sha2_states, an_overflowing_byte_that_fills_the_block_still_runs_the_block_step) {
  // Two contexts, equal but for the bit count: one far from the end, one a
  // byte away. The block each completes must give the same chaining words.
  auto far = this->started(this->B - 1);
  auto near = far;
  set_bits_before_wrap(near, 8);
  const std::uint8_t last = 0xA5;
  ASSERT_EQ(TypeParam::input(&far, &last, 1), shaSuccess);
  ASSERT_EQ(TypeParam::input(&near, &last, 1), shaSuccess);
  EXPECT_EQ(near.Corrupted, shaNull);
  EXPECT_EQ(near.Message_Block_Index, 0);
  EXPECT_EQ(std::memcmp(near.Intermediate_Hash, far.Intermediate_Hash, sizeof far.Intermediate_Hash), 0);
}

TYPED_TEST(sha2_states, the_low_count_word_wraps_into_the_high_word_only) {
  auto c = this->started(3);
  const std::uint64_t max = low_word_max(c);
  set_count(c, 5, max - 7);  // one byte before the low word wraps
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  ASSERT_EQ(TypeParam::input(&c, bytes, 1), shaSuccess);
  EXPECT_EQ(count(c), std::make_pair(std::uint64_t{6}, std::uint64_t{0}));
  set_count(c, 5, max - 15);  // two bytes before, and a call of four
  ASSERT_EQ(TypeParam::input(&c, bytes, 4), shaSuccess);
  EXPECT_EQ(count(c), std::make_pair(std::uint64_t{6}, std::uint64_t{16}));
  EXPECT_EQ(c.Corrupted, 0);
  EXPECT_EQ(c.Message_Block_Index, 8);
}

// The last block padded by hand as FIPS 180-4 section 5.1 says: the bytes
// held, 0x80, zeros, and the bit count, its high word first, each most
// significant byte first; run through the portable block step, it must give
// the digest. The count is set white-box with both words non-zero and
// different, so that a high word left out, or either word misplaced, shows.
TYPED_TEST(sha2_states, the_last_block_carries_both_words_of_the_bit_count) {
  auto c = this->started(5);
  const std::uint64_t max = low_word_max(c);
  const std::uint64_t high = 0x0123456789ABCDEF & max, low = 0xFEDCBA9876543210 & max;
  set_count(c, high, low);

  const std::size_t B = this->B, w = sizeof c.Length_Low;
  std::vector<std::uint8_t> block(B, 0);
  std::memcpy(block.data(), c.Message_Block, 5);
  block[5] = 0x80;
  for (std::size_t i = 0; i < w; ++i) {
    block[B - 2 * w + i] = static_cast<std::uint8_t>(high >> (8 * (w - 1 - i)));
    block[B - w + i] = static_cast<std::uint8_t>(low >> (8 * (w - 1 - i)));
  }
  auto state = std::to_array(c.Intermediate_Hash);
  TypeParam::blocks(state.data(), block.data(), 1);
  constexpr std::size_t word = sizeof state[0];
  std::vector<std::uint8_t> expected(this->N);
  for (std::size_t i = 0; i < this->N; ++i)
    expected[i] = static_cast<std::uint8_t>(state[i / word] >> (8 * (word - 1 - i % word)));

  const auto out = this->result(c);
  EXPECT_EQ(to_upper_hex(out.data(), this->N), to_upper_hex(expected.data(), this->N));
}

// Whole blocks may run straight from the caller's bytes: whatever the
// starting point, one call must leave the context exactly as byte-by-byte
// calls do, also when the bit count overflows part way.
TYPED_TEST(sha2_states, one_call_leaves_the_context_as_byte_at_a_time_calls_do) {
  const std::size_t B = this->B;
  const auto message = random_bytes(5 * B + 77, 3);
  const std::size_t offsets[] = {0, 1, B - 1};
  const std::size_t lengths[] = {1, B - 1, B, B + 1, 3 * B + 5, 5 * B + 77};
  // Bytes left before the count wraps; 0 means far from it.
  const std::uint64_t room[] = {0, 1, 2, B, B + 1, 2 * B + 3, 5 * B + 77, 5 * B + 78};
  for (std::size_t offset : offsets)
    for (std::uint64_t r : room)
      for (std::size_t n : lengths) {
        SCOPED_TRACE("offset " + std::to_string(offset) + ", room " + std::to_string(r) +
                     ", length " + std::to_string(n));
        auto whole = this->started(offset);
        if (r != 0) set_bits_before_wrap(whole, 8 * r);
        auto bytewise = whole;
        ASSERT_EQ(TypeParam::input(&whole, message.data(), static_cast<unsigned>(n)), shaSuccess);
        for (std::size_t i = 0; i < n; ++i) TypeParam::input(&bytewise, message.data() + i, 1);
        ASSERT_TRUE(same_state(whole, bytewise));
        EXPECT_EQ(whole.Corrupted, r != 0 && r <= n ? shaNull : 0);
      }
}

// The method's routines over a message in pieces (all at once when 0).
template <typename M>
std::string digest_of(const bytes& message, std::size_t piece) {
  typename M::context c;
  M::reset(&c);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    M::input(&c, message.data() + at, static_cast<unsigned>(std::min(piece, message.size() - at)));
  std::uint8_t digest[64];
  M::result(&c, digest);
  return to_upper_hex(digest, M::digest_size);
}

const bool sha256_steps_registered = register_block_steps(block_steps_of(
    "sha256", sha256_block_step, sha256_blocks_portable, sha256_block_steps,
    {{"sha224", digest_of<sha224_method>}, {"sha256", digest_of<sha256_method>}}));

const bool sha512_steps_registered = register_block_steps(block_steps_of(
    "sha512", sha512_block_step, sha512_blocks_portable, sha512_block_steps,
    {{"sha384", digest_of<sha384_method>}, {"sha512", digest_of<sha512_method>}}));

}  // namespace
