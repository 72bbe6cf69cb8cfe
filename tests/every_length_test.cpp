// The checksums and extendable-output methods against independent
// implementations: Debian's Python bindings of libxxhash and of crc32c,
// zlib's CRC-32 and hashlib's SHAKE (for the system interpreter
// /usr/bin/python3, which need not be the python3 first on PATH), and
// xxhsum, on every length from 0 to 2048 bytes, where XXH3 changes path at
// 16, 128 and 240 bytes, XXH32 and XXH64 at their 16- and 32-byte stripes,
// the CRC steps at their strides and SHAKE at its 168- and 136-byte rates,
// through the modules' entries; on large random files and standard input
// through the program; and rhash's check mode on CRC result lines.
#include "support/module.hpp"
#include "support/program.hpp"
#include "support/vectors.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

namespace {

using namespace test_support;

constexpr const char* python = "/usr/bin/python3";
constexpr std::size_t longest = 2048;

// Each method and the Python expression that gives its digest of the bytes
// `d` in lower-case hexadecimal.
struct reference {
  const char* method;
  const char* expression;
};
constexpr reference references[] = {
    {"xxh3", "xxhash.xxh3_64(d).hexdigest()"},
    {"xxh128", "xxhash.xxh3_128(d).hexdigest()"},
    {"xxh64", "xxhash.xxh64(d).hexdigest()"},
    {"xxh32", "xxhash.xxh32(d).hexdigest()"},
    {"crc32c", "'%08x' % crc32c.crc32c(d)"},
    {"crc32", "'%08x' % zlib.crc32(d)"},
    {"shake128", "hashlib.shake_128(d).hexdigest(16)"},
    {"shake256", "hashlib.shake_256(d).hexdigest(32)"},
};

// A script printing, for each length in its argument list (all prefixes
// when there is none), one line of the references' digests of the file's
// first bytes, in the order of `references`.
std::string reference_script() {
  std::string script =
      "import sys, xxhash, crc32c, zlib, hashlib\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "lengths = [int(n) for n in sys.argv[2:]] or range(len(data) + 1)\n"
      "for n in lengths:\n"
      "    d = data[:n]\n"
      "    print(";
  for (const auto& r : references) script += std::string(r.expression) + ", ";
  script += ")\n";
  return script;
}

std::string to_lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

using reference_digests = std::map<std::string, std::vector<std::string>>;  // upper case, by length

class every_length : public testing::Test {
 protected:
  void SetUp() override {
    auto probe = run_program({python, "-c", "import xxhash, crc32c"});
    if (probe.status != 0)
      GTEST_SKIP() << python << " lacks python3-xxhash or python3-crc32c: " << probe.err;
  }

  reference_digests python_digests(const std::string& file,
                                   const std::vector<std::string>& lengths = {}) {
    std::vector<std::string> argv = {python, "-c", reference_script(), file};
    argv.insert(argv.end(), lengths.begin(), lengths.end());
    auto done = run_program(argv);
    EXPECT_EQ(done.status, 0) << done.err;
    reference_digests out;
    std::istringstream lines(done.out);
    std::string word;
    for (std::size_t i = 0; lines >> word; i = (i + 1) % std::size(references))
      out[references[i].method].push_back(to_upper(word));
    return out;
  }

  scratch_dir dir_;
};

TEST_F(every_length, modules_agree_with_python_on_every_prefix) {
  const std::string content = pseudo_random_bytes(longest, 11);
  auto want = python_digests(dir_.file("data", content));
  const bytes data(content.begin(), content.end());
  for (const auto& r : references) {
    const auto& digests = want[r.method];
    ASSERT_EQ(digests.size(), longest + 1) << r.method;
    loaded_module module(module_file(r.method));
    for (std::size_t n = 0; n <= longest; ++n) {
      const bytes message(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_EQ(module.digest(message), digests[n]) << r.method << ", length " << n;
    }
  }
}

TEST_F(every_length, xxhsum_agrees_on_every_length) {
  if (!on_path("xxhsum")) GTEST_SKIP() << "xxhsum is not installed";
  const std::string content = pseudo_random_bytes(longest, 12);
  auto want = python_digests(dir_.file("data", content));
  std::vector<std::string> files;
  for (std::size_t n = 0; n <= longest; ++n)
    files.push_back(dir_.file("len-" + std::to_string(n), content.substr(0, n)));
  for (auto [option, method] : {std::pair{"-H3", "xxh3"}, std::pair{"-H2", "xxh128"},
                                std::pair{"-H1", "xxh64"}, std::pair{"-H0", "xxh32"}}) {
    const auto* digests = &want[method];
    std::vector<std::string> argv = {"xxhsum", option};
    argv.insert(argv.end(), files.begin(), files.end());
    auto done = run_program(argv);
    ASSERT_EQ(done.status, 0) << done.err;
    // "XXH3 (file) = hex" for -H3, "hex  file" for the others, in the order given.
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
    auto want = python_digests(file, {std::to_string(n)});
    for (const auto& r : references) {
      ASSERT_EQ(want[r.method].size(), 1u) << r.method;
      const std::string digest = to_lower(want[r.method].front());
      auto ours = run_program({hashrun_program(), "case", r.method, file});
      EXPECT_EQ(ours.out, digest + " " + file + "\n") << r.method << ": " << ours.err;
      // Standard input in uneven pieces: short reads before the end.
      run_options piped;
      piped.input = content;
      piped.input_piece = 100003;
      auto from_stdin = run_program({hashrun_program(), "case", r.method, "-"}, piped);
      EXPECT_EQ(from_stdin.out, digest + " -\n") << r.method << ": " << from_stdin.err;
    }
  }
}

TEST(check_mode, rhash_accepts_crc_result_lines) {
  if (!on_path("rhash")) GTEST_SKIP() << "rhash is not installed";
  for (const char* method : {"crc32c", "crc32"}) {
    SCOPED_TRACE(method);
    scratch_dir dir;
    std::string list;
    for (std::size_t n : {0, 9, 4096, 70000}) {
      const std::string file = dir.file("check-" + std::to_string(n), pseudo_random_bytes(n, 21));
      for (const char* option : {"lower", "case"}) {
        auto ours = run_program({hashrun_program(), option, method, file});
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
}

}  // namespace
