// MD5 from the inside: lengths at the padding boundaries, the bit count and
// its carry, the wipe after the final step, and what a module that has not
// been started gives through the frame.
#include "md5.hpp"
#include "support/module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/mman.h>

namespace {

using namespace test_support;

// Hashes n bytes through one context, handing them over in calls of piece bytes, with the last
// call cut to what is left: 55 bytes in pieces of 13 make four calls of 13 and one of 3. A piece
// of 0 means the whole message in one call.
std::string md5_hex(const unsigned char* data, unsigned int n, unsigned piece = 0) {
  MD5_CTX context;
  MD5Init(&context);
  if (piece == 0) piece = std::max(n, 1u);
  for (unsigned at = 0; at < n; at += piece) MD5Update(&context, data + at, std::min(piece, n - at));
  unsigned char digest[16];
  MD5Final(digest, &context);
  return to_upper_hex(digest, 16);
}

TEST(md5, lengths_around_the_padding_boundaries) {
  // Messages of n letters "a"; digests from an independent implementation
  // (Python's hashlib).
  const std::pair<unsigned, const char*> cases[] = {
      {55, "EF1772B6DFF9A122358552954AD0DF65"},  {56, "3B0C8AC703F828B04C6C197006D17218"},
      {63, "B06521F39153D618550606BE297466D5"},  {64, "014842D480B571495A4A0363793F7367"},
      {119, "8A7BD0732ED6A28CE75F6DABC90E1613"}, {120, "5F61C0CCAD4CAC44C75FF505E1F1E537"},
  };
  // Padding takes one marker byte and eight bytes of bit count, so 55 bytes still fit one block
  // and 56 need a second; 119 and 120 are the same edge one block later.
  for (auto [n, expected] : cases) {
    std::vector<unsigned char> message(n, 'a');
    EXPECT_EQ(md5_hex(message.data(), n), expected) << n;
    EXPECT_EQ(md5_hex(message.data(), n, 1), expected) << n;
    // 13 does not divide 64, so in the longer messages the fifth piece, bytes 52 to 64, straddles
    // the block boundary.
    EXPECT_EQ(md5_hex(message.data(), n, 13), expected) << n;
  }
}

TEST(md5, final_wipes_the_whole_context) {
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>("message digest"), 14);
  unsigned char digest[16];
  MD5Final(digest, &context);
  const auto* raw = reinterpret_cast<const unsigned char*>(&context);
  // 16 bytes of state, 8 of count and 64 of buffer: with this size there is no padding between
  // members that could hold stray bytes and upset the check below.
  EXPECT_EQ(sizeof context, 88u);
  EXPECT_TRUE(std::all_of(raw, raw + sizeof context, [](unsigned char b) { return b == 0; }));
}

TEST(md5, empty_update_changes_nothing) {
  MD5_CTX context, before;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>("abcdefg"), 7);
  std::memcpy(&before, &context, sizeof context);
  // The empty update still gets a valid pointer, so only the zero length is under test.
  const unsigned char spare = 0;
  MD5Update(&context, &spare, 0);
  EXPECT_EQ(std::memcmp(&before, &context, sizeof context), 0);
}

TEST(md5, bit_count_carries_into_the_high_word) {
  MD5_CTX context;
  MD5Init(&context);
  // The count is in bits: 0xFFFFFFF8 / 8 leaves 63 modulo 64, so one more byte fills the block,
  // and its 8 bits wrap the low word to 0 and carry 5 to 6.
  context.count[0] = 0xFFFFFFF8;  // 63 bytes buffered, by the low word
  context.count[1] = 5;
  std::memset(context.buffer, 0x11, sizeof context.buffer);
  UINT4 expected_state[4];
  // Copied before the update, which changes the context's state in place.
  std::memcpy(expected_state, context.state, sizeof expected_state);
  unsigned char block[64];
  std::memset(block, 0x11, sizeof block);
  block[63] = 0x42;
  MD5Transform(expected_state, block);

  const unsigned char byte = 0x42;
  MD5Update(&context, &byte, 1);
  EXPECT_EQ(context.count[0], 0u);
  EXPECT_EQ(context.count[1], 6u);
  EXPECT_EQ(context.buffer[63], 0x42);
  EXPECT_EQ(std::memcmp(context.state, expected_state, sizeof expected_state), 0);
}

TEST(md5, one_update_of_two_to_the_29_bytes_counts_only_in_the_high_word) {
  // 2^29 bytes are 2^32 bits: nothing is added to the low word, which keeps the 24 bits of "abc",
  // and 1 goes to the high word.
  const std::size_t n = std::size_t{1} << 29;
  // Untouched anonymous pages read as zeros, so the half gigabyte needs no filled buffer.
  void* zeros = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  MD5_CTX context;
  MD5Init(&context);
  MD5Update(&context, reinterpret_cast<const unsigned char*>("abc"), 3);
  MD5Update(&context, static_cast<const unsigned char*>(zeros), static_cast<unsigned int>(n));
  EXPECT_EQ(context.count[0], 24u);
  EXPECT_EQ(context.count[1], 1u);
  munmap(zeros, n);
}

// A private copy of the module, so that this process loads it afresh with
// its context all zero, whatever other tests did.
class fresh_md5_module : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(shipped_module_dir() + "/XMD5.DLL", dir_.path() + "/XMD5.DLL");
    module_ = std::make_unique<loaded_module>(dir_.path() + "/XMD5.DLL", true);
  }
  // Declared before module_, so it is destroyed after it and the directory outlives the loaded
  // module.
  scratch_dir dir_;
  std::unique_ptr<loaded_module> module_;
};

// Differs from MD5 of the empty message because the state starts at zero instead of MD5's initial
// constants.
TEST_F(fresh_md5_module, result_without_init_runs_from_all_zero_state) {
  EXPECT_EQ(module_->result_text(), "B0E641C998CC3EAE6FA2F8726D98CDDD");
}

TEST_F(fresh_md5_module, input_without_init_runs_from_all_zero_state) {
  module_->update(reinterpret_cast<const unsigned char*>("abc"), 3);
  EXPECT_EQ(module_->result_text(), "C974BC19183BCF1B909E7F07EA1E8FBB");
}

// The first result leaves the context all zero, so the second equals that of a module never
// started.
TEST_F(fresh_md5_module, second_result_works_on_the_wiped_context) {
  EXPECT_EQ(module_->digest({'a', 'b', 'c'}), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(module_->result_text(), "B0E641C998CC3EAE6FA2F8726D98CDDD");
}

}  // namespace
