// XXH3-64, XXH3-128 and CRC-32C against independent implementations:
// Debian's Python bindings of libxxhash and of crc32c (for the system
// interpreter /usr/bin/python3, which need not be the python3 first on PATH)
// and xxhsum, on every length from 0 to 2048 bytes, where XXH3 changes path
// at 16, 128 and 240 bytes and its stripes and blocks end, through the
// modules' entries; on large random files and standard input through the
// program; and rhash's check mode on crc32c result lines.
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace test_support;

constexpr const char* python = "/usr/bin/python3";
constexpr std::size_t longest = 2048;

// Prints, for each prefix length of the file, its XXH3-64, XXH3-128 and
// CRC-32C in lower-case hexadecimal, one line each.
constexpr const char* every_prefix = R"(
import sys, xxhash, crc32c
data = open(sys.argv[1], "rb").read()
for n in range(len(data) + 1):
    d = data[:n]
    print(xxhash.xxh3_64(d).hexdigest(), xxhash.xxh3_128(d).hexdigest(), "%08x" % crc32c.crc32c(d))
)";

struct reference_digests {
  std::vector<std::string> xxh3, xxh128, crc32c;  // upper case, by length
};

class every_length : public testing::Test {
 protected:
  void SetUp() override {
    auto probe = run_program({python, "-c", "import xxhash, crc32c"});
    if (probe.status != 0)
      GTEST_SKIP() << python << " lacks python3-xxhash or python3-crc32c: " << probe.err;
  }

  reference_digests python_digests(const std::string& file) {
    auto done = run_program({python, "-c", every_prefix, file});
    EXPECT_EQ(done.status, 0) << done.err;
    reference_digests out;
    std::istringstream lines(done.out);
    std::string a, b, c;
    while (lines >> a >> b >> c) {
      out.xxh3.push_back(to_upper(a));
      out.xxh128.push_back(to_upper(b));
      out.crc32c.push_back(to_upper(c));
    }
    return out;
  }

  scratch_dir dir_;
};

TEST_F(every_length, modules_agree_with_python_on_every_prefix) {
  const std::string content = pseudo_random_bytes(longest, 11);
  const auto want = python_digests(dir_.file("data", content));
  ASSERT_EQ(want.xxh3.size(), longest + 1);
  const bytes data(content.begin(), content.end());
  const std::pair<const char*, const std::vector<std::string>*> rows[] = {
      {"xxh3", &want.xxh3}, {"xxh128", &want.xxh128}, {"crc32c", &want.crc32c}};
  for (auto [method, digests] : rows) {
    loaded_module module(module_file(method));
    for (std::size_t n = 0; n <= longest; ++n) {
      const bytes message(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(module.digest(message), (*digests)[n]) << method << ", length " << n;
    }
  }
}

TEST_F(every_length, xxhsum_agrees_on_every_length) {
  if (!on_path("xxhsum")) GTEST_SKIP() << "xxhsum is not installed";
  const std::string content = pseudo_random_bytes(longest, 12);
  const auto want = python_digests(dir_.file("data", content));
  std::vector<std::string> files;
  for (std::size_t n = 0; n <= longest; ++n)
    files.push_back(dir_.file("len-" + std::to_string(n), content.substr(0, n)));
  for (auto [option, digests] : {std::pair{"-H3", &want.xxh3}, std::pair{"-H2", &want.xxh128}}) {
    std::vector<std::string> argv = {"xxhsum", option};
    argv.insert(argv.end(), files.begin(), files.end());
    auto done = run_program(argv);
    ASSERT_EQ(done.status, 0) << done.err;
    // "XXH3 (file) = hex" for -H3, "hex  file" for -H2, in the order given.
    std::istringstream lines(done.out);
    std::string line;
    std::size_t n = 0;
    for (; std::getline(lines, line); ++n) {
      ASSERT_LE(n, longest);
      const auto equals = line.rfind(" = ");
      const std::string hex =
          equals != std::string::npos ? line.substr(equals + 3) : first_word(line);
      ASSERT_EQ(to_upper(hex), (*digests)[n]) << "xxhsum " << option << ", length " << n;
    }
    EXPECT_EQ(n, longest + 1);
  }
}

TEST_F(every_length, program_agrees_on_large_random_files_and_standard_input) {
  for (std::size_t n : {(std::size_t{1} << 20) + 17, (std::size_t{5} << 20) + 3}) {
    SCOPED_TRACE("length " + std::to_string(n));
    const std::string content = pseudo_random_bytes(n, static_cast<unsigned>(n));
    const std::string file = dir_.file("large", content);
    const std::string script =
        "import sys, xxhash, crc32c\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "print(xxhash.xxh3_64(d).hexdigest(), xxhash.xxh3_128(d).hexdigest(),"
        " '%08x' % crc32c.crc32c(d))\n";
    auto reference = run_program({python, "-c", script, file});
    ASSERT_EQ(reference.status, 0) << reference.err;
    std::istringstream words(reference.out);
    std::string xxh3, xxh128, crc;
    words >> xxh3 >> xxh128 >> crc;
    for (auto [method, digest] :
         {std::pair{"xxh3", xxh3}, std::pair{"xxh128", xxh128}, std::pair{"crc32c", crc}}) {
      auto ours = run_program({hashrun_program(), "case", method, file});
      EXPECT_EQ(ours.out, digest + " " + file + "\n") << method << ": " << ours.err;
      // Standard input in uneven pieces: short reads before the end.
      run_options piped;
      piped.input = content;
      piped.input_piece = 100003;
      auto from_stdin = run_program({hashrun_program(), "case", method, "-"}, piped);
      EXPECT_EQ(from_stdin.out, digest + " -\n") << method << ": " << from_stdin.err;
    }
  }
}

TEST(check_mode, rhash_accepts_crc32c_result_lines) {
  if (!on_path("rhash")) GTEST_SKIP() << "rhash is not installed";
  scratch_dir dir;
  std::string list;
  for (std::size_t n : {0, 9, 4096, 70000}) {
    const std::string file = dir.file("check-" + std::to_string(n), pseudo_random_bytes(n, 21));
    for (const char* option : {"lower", "case"}) {
      auto ours = run_program({hashrun_program(), option, "crc32c", file});
      ASSERT_EQ(ours.status, 0) << ours.err;
      list += ours.out;
    }
  }
  // One line with a wrong CRC must fail the check: rhash is not just
  // skipping lines it cannot read.
  const std::string good = dir.file("good.sfv", list);
  EXPECT_EQ(run_program({"rhash", "-c", good}).status, 0);
  const std::string bad = dir.file("bad.sfv", list + "00000000 " + dir.file("x", "x") + "\n");
  EXPECT_NE(run_program({"rhash", "-c", bad}).status, 0);
}

}  // namespace
