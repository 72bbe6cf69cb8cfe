// The tests of every block step registered through support/block_steps.hpp.
// Where the processor or the build lacks a step, its tests are skipped with
// a message, and only the steps it has run.
#include "support/block_steps.hpp"
#include "support/methods.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <random>

namespace {

using namespace test_support;

struct step_case {
  std::size_t family;
  std::size_t step;
};

const block_step_family& family_of(const step_case& c) {
  return registered_block_steps()[c.family];
}
const block_step& step_of(const step_case& c) { return family_of(c).steps[c.step]; }

std::ostream& operator<<(std::ostream& out, const step_case& c) {
  return out << family_of(c).name << " " << step_of(c).name;
}

// Every step, or (`first` 1) every step but the portable one.
std::vector<step_case> steps_from(std::size_t first) {
  std::vector<step_case> cases;
  const auto& families = registered_block_steps();
  for (std::size_t f = 0; f < families.size(); ++f)
    for (std::size_t s = first; s < families[f].steps.size(); ++s) cases.push_back({f, s});
  return cases;
}

std::string case_name(const testing::TestParamInfo<step_case>& info) {
  std::string text = family_of(info.param).name + "_" + step_of(info.param).name;
  for (auto& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

std::vector<std::size_t> all_families() {
  std::vector<std::size_t> indices(registered_block_steps().size());
  for (std::size_t f = 0; f < indices.size(); ++f) indices[f] = f;
  return indices;
}

// Each test selects a step, and gives back the one chosen at load.
class block_step_test : public testing::TestWithParam<step_case> {
 protected:
  void SetUp() override {
    const auto& family = family_of(GetParam());
    for (const auto& s : family.steps)
      if (s.selected()) chosen_ = &s;
    ASSERT_NE(chosen_, nullptr) << family.name << " runs on a step it did not register";
    if (!step_of(GetParam()).usable)
      GTEST_SKIP() << "this processor (or build) cannot run the " << step_of(GetParam()).name
                   << " step of " << family.name;
  }
  void TearDown() override {
    if (chosen_ != nullptr) chosen_->select();
  }
  const block_step* chosen_ = nullptr;
};

TEST_P(block_step_test, gives_every_known_answer_of_its_methods) {
  const auto& family = family_of(GetParam());
  step_of(GetParam()).select();
  for (const auto& user : family.users) {
    std::size_t files = 0;
    for (const auto& row : all_methods()) {
      if (row.method != user.method) continue;
      for (const auto& file : row.known_answers) {
        ++files;
        for (const auto& ka : read_known_answers(test_data_dir() + "/" + file)) {
          // In one call, and in pieces that leave the block buffer part-full.
          for (std::size_t piece : {std::size_t{0}, std::size_t{1000}})
            ASSERT_EQ(user.digest(ka.message, piece), ka.digest)
                << user.method << ", " << file << ", length " << ka.message.size()
                << ", pieces of " << piece;
        }
      }
    }
    EXPECT_GT(files, 0u) << user.method << " has no known-answer file in the method table";
  }
}

// Lengths up to many blocks of any size, whole or not, handed over in up to
// four pieces from a buffer at every alignment, so that the steps see runs
// of blocks of every count, straight from the caller and from the context.
INSTANTIATE_TEST_SUITE_P(registered, block_step_test, testing::ValuesIn(steps_from(0)), case_name);

class accelerated_block_step : public block_step_test {};

TEST_P(accelerated_block_step, gives_what_the_portable_step_gives_on_random_messages) {
  const auto& family = family_of(GetParam());
  const auto& step = step_of(GetParam());
  std::mt19937 random(1321);
  for (int trial = 0; trial < 150; ++trial) {
    bytes message(random() % 6000);
    for (auto& b : message) b = static_cast<unsigned char>(random());
    const std::size_t piece = trial % 4 == 0 ? 0 : 1 + random() % (message.size() / 3 + 1);
    for (const auto& user : family.users) {
      family.steps.front().select();
      const std::string portable = user.digest(message, piece);
      step.select();
      ASSERT_EQ(user.digest(message, piece), portable)
          << user.method << ", trial " << trial << ", length " << message.size()
          << ", pieces of " << piece;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(registered, accelerated_block_step, testing::ValuesIn(steps_from(1)),
                         case_name);
// A build for a processor with no accelerated step of the method (BLAKE2b
// on Arm, every method on s390x) has none to compare.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(accelerated_block_step);

class block_step_choice : public testing::TestWithParam<std::size_t> {};

TEST_P(block_step_choice, the_preferred_usable_step_is_chosen_at_load) {
  const auto& family = registered_block_steps()[GetParam()];
  const block_step* expected = nullptr;
  for (const auto& s : family.steps)
    if (family.chosen.empty() ? s.usable : s.name == family.chosen) expected = &s;
  ASSERT_NE(expected, nullptr) << family.name << " names no usable step " << family.chosen;
  EXPECT_TRUE(expected->usable) << family.name << " chooses " << expected->name
                                << ", which this processor cannot run";
  EXPECT_TRUE(expected->selected()) << family.name << " did not choose " << expected->name;
}

INSTANTIATE_TEST_SUITE_P(registered, block_step_choice, testing::ValuesIn(all_families()),
                         [](const auto& info) { return registered_block_steps()[info.param].name; });

}  // namespace
