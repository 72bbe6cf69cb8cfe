// hashrun against the independent tools on the machine: the same digest for
// random files of many lengths and for standard input, from every peer the
// method table names, and result lines that the coreutils tool's own check
// mode accepts.
#include "support/methods.hpp"
#include "support/module.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <vector>

namespace {

using namespace test_support;

// One case per peer of each method in the table.
struct peer_case {
  method_row row;
  peer_tool peer;
};

// GoogleTest prints a test's parameter through this operator, so a failing case is reported as the
// method against its peer.
std::ostream& operator<<(std::ostream& out, const peer_case& c) {
  return out << c.row.method << " against " << c.peer.label;
}

// Flattens the table into pairs: a method with two peers gives two cases, and one with no peers
// gives none.
std::vector<peer_case> peer_cases() {
  std::vector<peer_case> cases;
  for (const auto& row : all_methods())
    for (const auto& peer : row.peers) cases.push_back({row, peer});
  return cases;
}

// The lengths crowd around 56, 64, 112, 120, 128, 4096, 8192 and 2^20, so that a slip of one byte
// at such an edge shows as a wrong digest.
const std::size_t lengths[] = {0,    1,    55,   56,   63,   64,    65,     111,    112,
                               119,  120,  127,  128,  129,  4095,  4096,   4097,   8191,
                               8192, 8193, 12345, 65536, 100003, 1 << 20, (1 << 20) + 17};

class differential : public testing::TestWithParam<peer_case> {
 protected:
  // The checks run in order of need: the probe can only start a tool that is on PATH. A skip here
  // also keeps the test body from running.
  void SetUp() override {
    const auto& c = GetParam();
    if (!module_built(c.row)) GTEST_SKIP() << module_file(c.row.method) << " is not built";
    if (!on_path(c.peer.command.front()))
      GTEST_SKIP() << c.peer.command.front() << " is not installed";
    // A peer built without the method says so on its first file.
    const std::string probe = dir_.file("probe", "abc");
    if (run_peer(c.peer, probe, c.row.digest_bytes).empty())
      GTEST_SKIP() << c.peer.label << " prints no digest of " << c.row.method << " here";
  }
  scratch_dir dir_;
};

TEST_P(differential, random_files_and_standard_input_agree_with_the_peer) {
  const auto& c = GetParam();
  // The seed restarts at 1 in each case and grows with each length, so every peer is tried with
  // the same seeds: length 0 has seed 1, length 55 seed 3.
  unsigned seed = 1;
  for (std::size_t n : lengths) {
    SCOPED_TRACE("length " + std::to_string(n));
    const std::string content = pseudo_random_bytes(n, seed++);
    const std::string file = dir_.file("random-" + std::to_string(n), content);
    auto ours = run_program({hashrun_program(), "case", c.row.method, file});
    const std::string theirs = run_peer(c.peer, file, c.row.digest_bytes);
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_FALSE(theirs.empty()) << c.peer.label << " failed on " << file;
    EXPECT_EQ(ours.out, theirs + " " + file + "\n");

    // Standard input is tried for a subset: 0, 56, 63, 112, 119 and 4095 are multiples of 7, and
    // the four lengths from 65536 up pass the second condition.
    if (n % 7 == 0 || n > 60000) {
      run_options piped;
      piped.input = content;
      auto from_stdin = run_program({hashrun_program(), "case", c.row.method, "-"}, piped);
      EXPECT_EQ(from_stdin.out, theirs + " -\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(peers, differential, testing::ValuesIn(peer_cases()),
                         [](const auto& info) {
                           // The peer's label is part of the name because a method can have
                           // several peers and GoogleTest requires distinct names within a suite.
                           return test_case_name(info.param.row.method + "_" +
                                                 info.param.peer.label);
                         });

// The coreutils tool of each method reads hashrun's result lines in its
// check mode.
class check_mode : public testing::TestWithParam<method_row> {
 protected:
  void SetUp() override {
    if (!module_built(GetParam())) GTEST_SKIP() << module_file(GetParam().method) << " is not built";
    if (GetParam().coreutils.empty()) GTEST_SKIP() << "no coreutils tool prints this digest";
    if (!on_path(GetParam().coreutils)) GTEST_SKIP() << GetParam().coreutils << " is not installed";
  }
  scratch_dir dir_;
};

TEST_P(check_mode, coreutils_check_mode_accepts_result_lines) {
  const auto& row = GetParam();
  // Collects the output of four files under two options, so the tool checks each file twice from a
  // single list.
  std::string list;
  for (std::size_t n : {0, 3, 4096, 70000}) {
    const std::string file = dir_.file("check-" + std::to_string(n), pseudo_random_bytes(n, 99));
    for (const char* option : {"lower", "case"}) {
      auto ours = run_program({hashrun_program(), option, row.method, file});
      ASSERT_EQ(ours.status, 0) << ours.err;
      list += ours.out;
    }
  }
  const std::string sums = dir_.file("sums", list);
  // Without --strict the tool merely warns about a badly formatted line and can still exit with 0.
  // The warnings go to standard error, which is why that must be empty too.
  auto check = run_program({row.coreutils, "--strict", "-c", sums});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.err, "");
}

INSTANTIATE_TEST_SUITE_P(methods, check_mode, testing::ValuesIn(all_methods()),
                         [](const auto& info) {
                           return test_case_name(info.param.method);
                         });

}  // namespace
