// The digest pools in process: the serial pool and the pool of worker
// processes give the same outcome for every job, whatever order they
// finish in, including a name that falls back to its other reading and a
// worker that dies; and the window that puts outcomes back in order.
#include "digest_pool.hpp"
#include "method_probe.hpp"
#include "ordered_window.hpp"

#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace test_support;

struct result {
  APIRET code;
  bool other_name;
  std::string text;
  bool skipped = false;
  bool operator==(const result&) const = default;
};

std::map<std::uint64_t, result> run_all(digest_pool& pool, const std::vector<digest_job>& jobs) {
  std::map<std::uint64_t, result> got;
  auto keep = [&](std::uint64_t sequence, digest_outcome o) {
    EXPECT_EQ(got.count(sequence), 0u) << "outcome twice for " << sequence;
    got[sequence] = {o.code, o.other_name, o.text, o.skipped};
  };
  for (std::uint64_t i = 0; i < jobs.size(); ++i) {
    while (!pool.accepts()) pool.collect(keep);
    pool.submit(i, jobs[i]);
  }
  while (pool.busy()) pool.collect(keep);
  return got;
}

TEST(digest_pool, serial_and_processes_agree) {
  scratch_dir dir;
  const std::string abc = dir.file("abc", "abc");
  const std::string boom = dir.file("boom", "CRASH");
  const std::string big = dir.file("big", std::string(3u << 20, 'x'));
#ifdef _WIN32
  _putenv_s("HASHRUN_MODULE_PATH", test_module_dir().c_str());
#else
  setenv("HASHRUN_MODULE_PATH", test_module_dir().c_str(), 1);
#endif
  companion::bound_method crash;
  ASSERT_TRUE(companion::bind_method("crash", crash));
  std::vector<digest_job> jobs;
  for (int i = 0; i < 300; ++i) {
    if (i % 50 == 0) jobs.push_back({big, {}});
    else if (i % 7 == 0) jobs.push_back({dir.path() + "/gone", {}});
    else if (i % 11 == 0) jobs.push_back({dir.path() + "/ abc", abc});  // falls back
    else jobs.push_back({abc, {}});
  }
  auto serial = make_serial_pool(crash.entries);
  const auto expected = run_all(*serial, jobs);
  ASSERT_EQ(expected.size(), jobs.size());
  EXPECT_EQ(expected.at(0).text, "0000000000300000");
  EXPECT_EQ(expected.at(1).text, "0000000000000003");
  EXPECT_TRUE(is_missing(expected.at(7).code));
  EXPECT_TRUE(expected.at(11).other_name);
#ifndef _WIN32
  // (Windows workers are the running program started again: the companions,
  // not this test; their cases run in check_test under wine.)
  for (long workers : {1L, 3L, 8L}) {
    SCOPED_TRACE(workers);
    auto pool = make_digest_pool(crash.entries, "crash", workers);
    EXPECT_EQ(run_all(*pool, jobs), expected);
  }
  // A file whose worker dies, twice: its job alone fails, as a read error.
  jobs[5] = {boom, {}};
  auto pool = make_digest_pool(crash.entries, "crash", 3);
  auto got = run_all(*pool, jobs);
  ASSERT_EQ(got.size(), jobs.size());
  EXPECT_NE(got.at(5).code, NO_ERROR);
  EXPECT_FALSE(is_missing(got.at(5).code));
  got.erase(5);
  auto rest = expected;
  rest.erase(5);
  EXPECT_EQ(got, rest);
#endif
}

#ifndef _WIN32
// A job of a folder walk opens its name only when it is still the regular
// file the walk saw, the link the walk followed included: a name that has
// come to mean another file, a FIFO, a link the walk did not follow or a
// link to a device is skipped, without waiting or reading, in this process
// and in a worker alike.
TEST(digest_pool, walked_job_opens_only_the_file_the_walk_saw) {
  scratch_dir dir;
  const std::string abc = dir.file("abc", "abc");
  const std::string other = dir.file("other", "abcd");
  const std::string fifo = dir.path() + "/fifo", link = dir.path() + "/link";
  const std::string zero = dir.path() + "/zero";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(abc, link);
  std::filesystem::create_symlink("/dev/zero", zero);
  setenv("HASHRUN_MODULE_PATH", test_module_dir().c_str(), 1);
  companion::bound_method crash;
  ASSERT_TRUE(companion::bind_method("crash", crash));
  file_identity seen;
  ASSERT_EQ(query_file_identity(abc.c_str(), false, &seen), NO_ERROR);
  ASSERT_TRUE(seen.regular);
  auto walked = [&](const std::string& name, bool followed) {
    return digest_job{name, {}, job_opening::walked, followed, seen};
  };
  std::vector<digest_job> jobs = {
      walked(abc, false), walked(other, false), walked(fifo, false),
      walked(link, false), walked(link, true),  walked(dir.path() + "/gone", false)};
  const result listed{NO_ERROR, false, "0000000000000003", false};
  const result skipped{NO_ERROR, false, "", true};
  std::map<std::uint64_t, result> expected = {{0, listed}, {1, skipped}, {2, skipped},
                                              {3, skipped}, {4, listed},
                                              {5, {ENOENT, false, "", false}}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto serial = make_serial_pool(crash.entries);
    EXPECT_EQ(run_all(*serial, jobs), expected);
    auto workers = make_digest_pool(crash.entries, "crash", 2);
    EXPECT_EQ(run_all(*workers, jobs), expected);
    // A read of /dev/zero would never end: tried once the rest holds.
    if (HasFailure()) return;
    jobs.push_back(walked(zero, true));
    expected[6] = skipped;
  }
}
#endif
// The window holds what its bounds allow, round after round: the bytes of
// the items that left are no longer counted (nor their number), so a long
// run of big items fills it as the first round did, not one item at a time.
TEST(ordered_window, occupancy_follows_pushes_and_pops) {
  ordered_window<std::string> window(8, 1000);
  std::uint64_t next = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const bool big = round % 2 == 0;
    std::size_t held = 0;
    while (window.has_room()) {
      const std::string item(big ? 400 : 10, static_cast<char>('a' + round % 26));
      EXPECT_EQ(window.push(item, item.size()), next + held);
      ++held;
    }
    // 3 items of 400 bytes reach 1,000; 8 items is the other bound.
    EXPECT_EQ(held, big ? 3u : 8u);
    ASSERT_NE(window.find(next + held - 1), nullptr);
    EXPECT_EQ(window.find(next + held), nullptr);
    while (!window.empty()) {
      EXPECT_EQ(window.find(next), &window.front());
      window.pop();
      EXPECT_EQ(window.find(next), nullptr);
      ++next;
    }
  }
  // An item larger than the whole bound still goes into an empty window.
  EXPECT_TRUE(window.has_room());
  window.push(std::string(5000, 'x'), 5000);
  EXPECT_FALSE(window.has_room());
}

}  // namespace
