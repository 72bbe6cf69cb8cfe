// Inputs whose length needs more than 32 bits, for every method that is
// built: a file of 4 GiB and 5 bytes, whose bytes across the 4 GiB mark are
// not zero, and a file of 512 MiB and 1 byte, whose length in bits, 2^32 + 8,
// overflows a 32-bit bit count. Both are sparse, so they cost no disk space
// and read at page-cache speed. hashrun and the method's oracle (a peer tool,
// or for a method without one the module in process) digest each file side
// by side and must agree; for a method that offers the part entries, so do
// the module's parts of the 4 GiB file joined in process.
#include "support/method_test.hpp"
#include "support/module.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace test_support;

constexpr std::int64_t four_gib = std::int64_t{1} << 32;
constexpr std::int64_t half_gib = std::int64_t{1} << 29;

class large_input : public method_with_oracle_test {
 protected:

  // A file of `size` zero bytes, sparse, with `marks` written at their offsets.
  std::string sparse_file(const std::string& name, std::int64_t size,
                          const std::vector<std::pair<std::int64_t, std::string>>& marks) {
    const std::string path = dir_.path() + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return {};
    bool ok = ftruncate(fd, size) == 0;
    for (const auto& [offset, text] : marks)
      ok = ok && pwrite(fd, text.data(), text.size(), offset) == static_cast<ssize_t>(text.size());
    struct stat st;
    ok = ok && fstat(fd, &st) == 0 && st.st_size == size;
    close(fd);
    if (!ok) return {};
    if (st.st_blocks * 512 > (std::int64_t{1} << 20)) sparse_ = false;
    return path;
  }

  // hashrun on `path` (and, with `via_stdin`, on standard input opened from
  // it), side by side with the oracle.
  void expect_oracle_agrees(const std::string& path, bool via_stdin) {
    const auto& m = GetParam();
    auto ours = std::async(std::launch::async, [&] {
      return run_program({hashrun_program(), "case", m.method, path});
    });
    std::future<run_result> ours_stdin;
    if (via_stdin) {
      ours_stdin = std::async(std::launch::async, [&] {
        run_options options;
        options.input_file = path;
        return run_program({hashrun_program(), "case", m.method, "-"}, options);
      });
    }
    const std::string digest = expected_digest(path);
    ASSERT_FALSE(digest.empty()) << oracle_name() << " failed on " << path;
    auto r = ours.get();
    EXPECT_EQ(r.out, digest + " " + path + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    if (via_stdin) {
      r = ours_stdin.get();
      EXPECT_EQ(r.out, digest + " -\n");
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }

  bool sparse_ = true;
};

TEST_P(large_input, file_past_4_gib) {
  const std::string file = sparse_file("past-4-gib", four_gib + 5,
                                       {{0, "head"}, {four_gib - 3, "across4G"}});
  ASSERT_FALSE(file.empty()) << "cannot make a file of 4 GiB in " << dir_.path();
  if (!sparse_) GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no sparse files";
  expect_oracle_agrees(file, false);
}

TEST_P(large_input, file_of_2_to_the_32_bits_and_one_byte) {
  const std::string file = sparse_file("half-gib-and-one", half_gib + 1, {{0, "head"}, {half_gib, "z"}});
  ASSERT_FALSE(file.empty()) << "cannot make a file of 512 MiB in " << dir_.path();
  if (!sparse_) GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no sparse files";
  expect_oracle_agrees(file, true);
}

// A method that offers the part entries: the same bytes of 2^32 + 1, read
// in parts of about 1 MiB at their offsets, each digested by DIGESTPART and
// joined 64 at a time, and the last byte by DIGESTUPDATE, give the oracle's
// digest.
TEST_P(large_input, parts_of_a_file_of_4_gib_and_one_byte_join_to_its_digest) {
  const loaded_module module(module_file(GetParam().method));
  if (!module.has_parts()) GTEST_SKIP() << GetParam().method << " offers no part entries";
  const std::int64_t size = four_gib + 1;
  const std::string file = sparse_file("parts-of-4-gib", size,
                                       {{0, "head"}, {half_gib - 2, "mid"}, {four_gib - 3, "end"},
                                        {four_gib, "z"}});
  ASSERT_FALSE(file.empty()) << "cannot make a file of 4 GiB in " << dir_.path();
  if (!sparse_) GTEST_SKIP() << "the file system of " << dir_.path() << " keeps no sparse files";
  auto oracle = std::async(std::launch::async, [&] { return expected_digest(file); });

  const std::uint64_t part_bytes = module.part_size(std::uint64_t{1} << 20);
  const std::uint64_t parts = static_cast<std::uint64_t>(size - 1) / part_bytes;
  constexpr std::uint32_t batch = 64;
  constexpr std::size_t state_bytes = 64;  // the contract's room for a part's state
  std::vector<unsigned char> buffer(part_bytes), states(batch * state_bytes);
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  module.init();
  std::uint64_t at = 0;
  for (std::uint64_t done = 0; done < parts;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(batch, parts - done));
    for (std::uint32_t i = 0; i < n; ++i, at += part_bytes) {
      ASSERT_EQ(pread(fd, buffer.data(), part_bytes, static_cast<off_t>(at)),
                static_cast<ssize_t>(part_bytes));
      module.part(buffer.data(), part_bytes, at, states.data() + i * state_bytes);
    }
    module.join(states.data(), n, part_bytes);
    done += n;
  }
  const ssize_t tail = pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
  close(fd);
  ASSERT_GT(tail, 0);
  ASSERT_EQ(static_cast<std::int64_t>(at) + tail, size);
  module.update(buffer.data(), static_cast<std::uint32_t>(tail));
  std::string joined = module.result_text();
  for (auto& c : joined) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string digest = oracle.get();
  ASSERT_FALSE(digest.empty()) << oracle_name() << " failed on " << file;
  EXPECT_EQ(joined, digest);
}

INSTANTIATE_TEST_SUITE_P(methods, large_input, testing::ValuesIn(all_methods()),
                         [](const auto& info) {
                           return test_case_name(info.param.method);
                         });

}  // namespace
