// The streaming group: every method module, through its real entries, gives
// each known answer however the message is cut into DIGESTUPDATE calls.
#include "support/methods.hpp"
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

using namespace test_support;

struct method_data {
  std::string method;
  std::string file;  // known answers, under tests/vectors/
};

// GoogleTest finds this operator when it prints the parameter of a failed case; without it the
// report would show raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const method_data& m) {
  return out << m.method << " " << m.file;
}

// One case per known-answer file of each method in the table.
std::vector<method_data> known_answer_files() {
  std::vector<method_data> cases;
  for (const auto& row : all_methods())
    for (const auto& file : row.known_answers) cases.push_back({row.method, file});
  return cases;
}

// The file is part of the name because a method with several answer files gives several cases, and
// GoogleTest requires each name in a suite to be unique.
std::string row_name(const testing::TestParamInfo<method_data>& info) {
  return test_case_name(info.param.method + "_" + info.param.file);
}

class streaming : public testing::TestWithParam<method_data> {
 protected:
  // Runs before each test on a new fixture. A skip or failed assertion here keeps the test body
  // from running, so the bodies may use module_ unchecked and call answers_.front(); an empty
  // answer list would also let their loops pass without checking anything.
  void SetUp() override {
    if (!module_built(GetParam().method))
      GTEST_SKIP() << module_file(GetParam().method) << " is not built";
    module_ = std::make_unique<loaded_module>(module_file(GetParam().method));
    answers_ = read_known_answers(test_data_dir() + "/" + GetParam().file);
    ASSERT_FALSE(answers_.empty());
  }
  std::unique_ptr<loaded_module> module_;
  std::vector<known_answer> answers_;
};

TEST_P(streaming, whole_message_in_one_call) {
  for (const auto& ka : answers_)
    EXPECT_EQ(module_->digest(ka.message), ka.digest) << "length " << ka.message.size();
}

TEST_P(streaming, read_block_pieces_and_single_bytes) {
  for (const auto& ka : answers_) {
    EXPECT_EQ(module_->digest(ka.message, 4096), ka.digest) << "length " << ka.message.size();
    EXPECT_EQ(module_->digest(ka.message, 1), ka.digest) << "length " << ka.message.size();
  }
}

TEST_P(streaming, split_at_every_offset_with_empty_updates) {
  // Gives the zero-length updates a valid address, so they test the length alone and not a null
  // pointer.
  const unsigned char spare = 0;
  for (const auto& ka : answers_) {
    // The work grows with the square of the length: 300 bytes already mean 301 cuts and 90,300
    // bytes hashed.
    if (ka.message.size() > 300) continue;
    // Both ends are included, so a 3-byte message is cut at 0, 1, 2 and 3, and an empty message
    // still gets one round made only of empty updates.
    for (std::size_t cut = 0; cut <= ka.message.size(); ++cut) {
      module_->init();
      module_->update(&spare, 0);
      module_->update(ka.message.data(), static_cast<std::uint32_t>(cut));
      module_->update(&spare, 0);
      module_->update(ka.message.data() + cut, static_cast<std::uint32_t>(ka.message.size() - cut));
      module_->update(&spare, 0);
      ASSERT_EQ(module_->result_text(), ka.digest)
          << "length " << ka.message.size() << " cut at " << cut;
    }
  }
}

TEST_P(streaming, init_starts_afresh_after_any_history) {
  const auto garbage = pseudo_random_bytes(5000, 7);
  const auto* g = reinterpret_cast<const unsigned char*>(garbage.data());
  for (const auto& ka : answers_) {
    // In the first round this update comes before the test has made any init call of its own.
    module_->update(g, 77);  // half a message, never finished
    EXPECT_EQ(module_->digest(ka.message, 64), ka.digest);
    module_->init();
    module_->update(g, static_cast<std::uint32_t>(garbage.size()));
    module_->result_text();  // a finished message
    EXPECT_EQ(module_->digest(ka.message, 1000), ka.digest);
  }
}

TEST_P(streaming, text_is_upper_case_hex_then_one_nul_and_nothing_after) {
  const auto& ka = answers_.front();
  char buffer[4096];
  // 0x5A is 'Z', neither a hex digit nor NUL, so an untouched byte can't pass for output. With a
  // 64-digit digest, bytes 0 to 63 are text, 64 is NUL and 65 to 4095 must still hold 0x5A.
  std::memset(buffer, 0x5A, sizeof buffer);
  module_->init();
  module_->update(ka.message.data(), static_cast<std::uint32_t>(ka.message.size()));
  EXPECT_EQ(module_->result(buffer), 0);
  const std::size_t n = ka.digest.size();
  EXPECT_EQ(std::string(buffer, n), ka.digest);
  EXPECT_TRUE(std::all_of(buffer, buffer + n, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  }));
  EXPECT_EQ(buffer[n], '\0');
  EXPECT_TRUE(std::all_of(buffer + n + 1, buffer + sizeof buffer, [](char c) { return c == 0x5A; }));
}

TEST_P(streaming, entries_return_zero) {
  const unsigned char byte = 'a';
  char text[4096];
  EXPECT_EQ(module_->init(), 0);
  EXPECT_EQ(module_->update(&byte, 1), 0);
  EXPECT_EQ(module_->update(&byte, 0), 0);
  EXPECT_EQ(module_->result(text), 0);
}

// The cases come from the method table, not from the modules present, so an unbuilt module shows
// up as skipped instead of vanishing.
INSTANTIATE_TEST_SUITE_P(modules, streaming, testing::ValuesIn(known_answer_files()), row_name);

}  // namespace
