// BLAKE3 from the inside: the chunk tree against a recursive form of its
// definition at lengths around chunks, vector batches, the staging buffer
// and the buffer of chaining values, on every step; the wipe after the
// final step; and the vector steps
// against the portable one on every count of inputs and on chunk counters
// past 32 bits. The known answers on every step, random messages against
// the portable step and the choice at load come from the tests of
// support/block_step_tests.cpp.
#include "blake3.hpp"
#include "blake3_block_steps.hpp"
#include "support/block_steps.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace {

using namespace test_support;

bytes pattern(std::size_t n) {
  bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i % 251);
  return out;
}

std::string blake3_hex(const bytes& message, std::size_t piece = 0) {
  blake3_ctx ctx;
  blake3_init(&ctx);
  if (piece == 0) piece = std::max<std::size_t>(message.size(), 1);
  for (std::size_t at = 0; at < message.size(); at += piece)
    blake3_update(&ctx, message.data() + at, std::min(piece, message.size() - at));
  std::uint8_t digest[32];
  blake3_final(&ctx, digest);
  return to_upper_hex(digest, 32);
}

// The chunk tree by its recursive definition: the left subtree
// holds the largest power of two of chunks that leaves at least one chunk to
// the right. Built on the portable compression function alone.
struct node {
  std::uint32_t cv[8];
  std::uint8_t block[64];
  std::uint32_t block_len;
  std::uint64_t counter;
  std::uint32_t flags;
};

node chunk_node(const std::uint8_t* p, std::size_t n, std::uint64_t index) {
  node out{};
  std::memcpy(out.cv, blake3_iv, sizeof out.cv);
  std::uint32_t flags = blake3_chunk_start;
  for (; n > 64; p += 64, n -= 64, flags = 0)
    blake3_compress_portable(out.cv, p, 64, index, flags, out.cv);
  std::memcpy(out.block, p, n);
  out.block_len = static_cast<std::uint32_t>(n);
  out.counter = index;
  out.flags = flags | blake3_chunk_end;
  return out;
}

void chaining_value(const node& x, std::uint8_t out[32]) {
  std::uint32_t words[8];
  blake3_compress_portable(x.cv, x.block, x.block_len, x.counter, x.flags, words);
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

node tree_node(const std::uint8_t* p, std::size_t n, std::uint64_t first_chunk) {
  if (n <= 1024) return chunk_node(p, n, first_chunk);
  std::size_t left = 1024;
  while (2 * left < n) left *= 2;
  node out{};
  std::memcpy(out.cv, blake3_iv, sizeof out.cv);
  chaining_value(tree_node(p, left, first_chunk), out.block);
  chaining_value(tree_node(p + left, n - left, first_chunk + left / 1024), out.block + 32);
  out.block_len = 64;
  out.flags = blake3_parent;
  return out;
}

std::string recursive_hex(const bytes& message) {
  node root = tree_node(message.data(), message.size(), 0);
  root.flags |= blake3_root;
  std::uint8_t digest[32];
  chaining_value(root, digest);
  return to_upper_hex(digest, 32);
}

const bool blake3_steps_registered = register_block_steps(block_steps_of(
    "blake3", blake3_hash_many_step, blake3_hash_many_portable, blake3_block_steps,
    {{"blake3", [](const bytes& m, std::size_t piece) { return blake3_hex(m, piece); }}}));

// Every step this processor runs, the one chosen at load last.
std::vector<blake3_hash_many_fn> usable_steps() {
  std::vector<blake3_hash_many_fn> steps = {blake3_hash_many_portable};
  for (const auto step : test_support::usable_steps(blake3_block_steps)) steps.push_back(step);
  return steps;
}

TEST(blake3, tree_matches_its_recursive_definition_around_every_boundary) {
  // One past and one short of a chunk, of a four-, an eight-, a sixteen-
  // and a thirty-two-chunk batch, exactly one batch and one past three (a
  // batch is hashed only once a byte follows it), of the staging buffer and
  // its multiples, of the buffer of chaining values (where a subtree is
  // merged into the stack) and its multiples, and a message whose chunk
  // count has many one bits, so that the final step climbs a deep stack.
  const std::size_t s = blake3_staging_bytes, t = blake3_cv_chunks * 1024;
  const std::size_t lengths[] = {1024,      1025,          4095,  4097,  8191,
                                 8192,      8193,          16383, 16384, 16385,
                                 3 * 16384 + 1, s - 1,     s,     s + 1, 2 * s,
                                 2 * s + 1, 3 * s + 1024,  t - 1, t,     t + 1,
                                 2 * t + 1, 3 * t + 7 * s + 31 * 1024 + 7};
  const blake3_hash_many_fn chosen = blake3_hash_many_step;
  for (std::size_t n : lengths) {
    const bytes message = pattern(n);
    const std::string expected = recursive_hex(message);
    for (std::size_t i = 0; const auto step : usable_steps()) {
      blake3_hash_many_step = step;
      EXPECT_EQ(blake3_hex(message, 4096), expected) << n << " bytes, step " << i;
      EXPECT_EQ(blake3_hex(message, 777), expected) << n << " bytes, step " << i++;
    }
  }
  blake3_hash_many_step = chosen;
}

TEST(blake3, final_wipes_the_context_which_is_then_a_started_one) {
  blake3_ctx ctx;
  blake3_init(&ctx);
  const bytes message = pattern(blake3_staging_bytes + 5);
  blake3_update(&ctx, message.data(), message.size());
  std::uint8_t digest[32];
  blake3_final(&ctx, digest);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](std::uint8_t b) { return b == 0; }));
  blake3_update(&ctx, "abc", 3);
  blake3_final(&ctx, digest);
  EXPECT_EQ(to_upper_hex(digest, 32), blake3_hex({'a', 'b', 'c'}));
}

// Every count of inputs up to two full widths and a remainder, so that each
// narrower fallback runs too; chunk counters that carry into their high word
// between the lanes of one batch, which no message of a test's size reaches.
TEST(blake3_vector_steps, match_the_portable_step_on_every_count_and_counter) {
  const auto steps = usable_steps();
  if (steps.size() == 1)
    GTEST_SKIP() << "this processor (or build) lacks SSE4.1, AVX2 and AVX-512F: only the "
                    "portable BLAKE3 step runs here";
  std::mt19937_64 generator(33);
  bytes in(35 * 1024);
  for (auto& b : in) b = static_cast<std::uint8_t>(generator());
  const std::uint64_t counters[] = {0, 0xFFFFFFFDull, 0x123456789ull};
  for (std::size_t i = 1; i < steps.size(); ++i)
    for (std::size_t n = 1; n <= 35; ++n)
      for (std::uint64_t counter : counters) {
        bytes expected(32 * n), got(32 * n, 0xEE);
        blake3_hash_many_portable(in.data(), n, 16, counter, true, 0, blake3_chunk_start,
                                  blake3_chunk_end, expected.data());
        steps[i](in.data(), n, 16, counter, true, 0, blake3_chunk_start, blake3_chunk_end,
                 got.data());
        ASSERT_EQ(got, expected) << "step " << i << ", " << n << " chunks from " << counter;
        blake3_hash_many_portable(in.data(), n, 1, 0, false, blake3_parent, 0, 0,
                                  expected.data());
        steps[i](in.data(), n, 1, 0, false, blake3_parent, 0, 0, got.data());
        ASSERT_EQ(got, expected) << "step " << i << ", " << n << " parents";
      }
}

}  // namespace
