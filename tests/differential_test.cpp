// hashrun against the independent tools on the machine: the same digest for
// random files of many lengths and for standard input, and result lines that
// the tools' own check mode accepts.
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace test_support;

struct peer {
  const char* method;
  const char* tool;  // a coreutils-style tool: prints "<hex>  <file>", checks with -c
};

std::ostream& operator<<(std::ostream& out, const peer& p) { return out << p.method; }

// One row per method.
const peer peers[] = {
    {"md5", "md5sum"},
    {"sha1", "sha1sum"},
    {"sha224", "sha224sum"},
    {"sha256", "sha256sum"},
    {"sha384", "sha384sum"},
    {"sha512", "sha512sum"},
    {"blake2b", "b2sum"},  // BLAKE2b-512 unless told otherwise
};

const std::size_t lengths[] = {0,    1,    55,   56,   63,   64,    65,     111,    112,
                               119,  120,  127,  128,  129,  4095,  4096,   4097,   8191,
                               8192, 8193, 12345, 65536, 100003, 1 << 20, (1 << 20) + 17};

class differential : public testing::TestWithParam<peer> {
 protected:
  void SetUp() override {
    if (!on_path(GetParam().tool)) GTEST_SKIP() << GetParam().tool << " is not installed";
  }
  scratch_dir dir_;
};

TEST_P(differential, random_files_and_standard_input_agree_with_the_peer) {
  const auto& p = GetParam();
  unsigned seed = 1;
  for (std::size_t n : lengths) {
    SCOPED_TRACE("length " + std::to_string(n));
    const std::string content = pseudo_random_bytes(n, seed++);
    const std::string file = dir_.file("random-" + std::to_string(n), content);
    auto ours = run_program({hashrun_program(), "case", p.method, file});
    auto theirs = run_program({p.tool, file});
    ASSERT_EQ(ours.status, 0) << ours.err;
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    EXPECT_EQ(ours.out, first_word(theirs.out) + " " + file + "\n");

    if (n % 7 == 0 || n > 60000) {
      run_options piped;
      piped.input = content;
      auto from_stdin = run_program({hashrun_program(), "case", p.method, "-"}, piped);
      EXPECT_EQ(from_stdin.out, first_word(theirs.out) + " -\n");
    }
  }
}

TEST_P(differential, peer_check_mode_accepts_result_lines) {
  const auto& p = GetParam();
  std::string list;
  for (std::size_t n : {0, 3, 4096, 70000}) {
    const std::string file = dir_.file("check-" + std::to_string(n), pseudo_random_bytes(n, 99));
    for (const char* option : {"lower", "case"}) {
      auto ours = run_program({hashrun_program(), option, p.method, file});
      ASSERT_EQ(ours.status, 0) << ours.err;
      list += ours.out;
    }
  }
  const std::string sums = dir_.file("sums", list);
  auto check = run_program({p.tool, "--strict", "-c", sums});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.err, "");
}

INSTANTIATE_TEST_SUITE_P(peers, differential, testing::ValuesIn(peers),
                         [](const auto& info) { return std::string(info.param.method); });

}  // namespace
