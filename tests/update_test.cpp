// hashrun-sum --update seen from outside: a tree listed into LIST, a change
// to it, and then LIST must hold exactly what a fresh run prints, -v must
// name exactly what changed, and only the files whose status changed may be
// read. The test module XCOUNT.DLL logs each message it digests, in
// whichever process, which counts the files read. Then the runs killed at
// each moment of an update, and the caches that must not be used.
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string v = "hashrun-sum: ";

void write(const fs::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tree each case starts from, in root/t: files of their own content,
// two of one content, a symbolic link to one of them, and f.failing, whose
// reads the fail-read shim makes fail when a case puts it in front.
void make_tree(const fs::path& root) {
  const fs::path t = root / "t";
  fs::create_directories(t / "sub");
  write(t / "a", "abc");
  write(t / "b", "def");
  write(t / "d1", "dup");
  write(t / "d2", "dup");
  write(t / "f.failing", "fff");
  write(t / "sub/x", "xyz");
  fs::create_symlink("sub/x", t / "l");
}
constexpr int tree_files = 7;  // the link among them

// Sets the modification time of `file` to `seconds` from now, as touch -d
// does; its change time becomes now.
void set_mtime(const fs::path& file, long seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec += seconds;
  times[0] = times[1];
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class update : public testing::Test {
 protected:
  void SetUp() override {
    if (!HASHRUN_STAT_CACHE)
      GTEST_SKIP() << "this build has no stat cache (SQLite was not found at configure time), "
                      "and hashrun-sum refuses --update";
  }

  // hashrun-sum `args` in `root`, counting the files the module reads.
  run_result sum(const fs::path& root, std::vector<std::string> args, bool failing = false) const {
    args.insert(args.begin(), hashrun_sum_program());
    run_options options;
    options.working_dir = root.string();
    options.env["HASHRUN_MODULE_PATH"] = test_module_dir();
    options.env["HASHRUN_TEST_COUNT_LOG"] = (root / "count.log").string();
    if (failing) options.env["LD_PRELOAD"] = shim_library();
    return run_program(args, options);
  }

  // The files read since the last call.
  static int reads(const fs::path& root) {
    const std::string log = read(root / "count.log");
    fs::remove(root / "count.log");
    return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
  }

  // A fresh folder for each case, made well before any update starts: the
  // files are then no longer within the update's time granularity of it
  // (a tenth of a second here), and unchanged ones are taken from the cache.
  std::vector<fs::path> trees(std::size_t n) const {
    std::vector<fs::path> roots;
    for (std::size_t i = 0; i < n; ++i) {
      roots.push_back(fs::path(dir_.path()) / ("case" + std::to_string(i)));
      make_tree(roots.back());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return roots;
  }

  scratch_dir dir_;
};

struct tree_case {
  const char* name;
  std::function<void(const fs::path& t)> change;
  std::string err;  // of the update with -v
  int reads;        // files the update reads
  int status = 0;
  bool failing = false;  // the fail-read shim in front of the runs after the change
  int reads_next = -1;   // files the update after it reads, when it is sure
};

const tree_case tree_cases[] = {
    {"unchanged", [](const fs::path&) {}, "", 0, 0, false, 0},
    // The same size and modification time, other bytes: only the change
    // time tells.
    {"edit_keeping_size_and_mtime",
     [](const fs::path& t) {
       struct stat before;
       ASSERT_EQ(stat((t / "a").c_str(), &before), 0);
       write(t / "a", "abd");
       const struct timespec times[2] = {before.st_atim, before.st_mtim};
       ASSERT_EQ(utimensat(AT_FDCWD, (t / "a").c_str(), times, 0), 0);
     },
     v + "t/a: changed\n", 1},
    {"delete", [](const fs::path& t) { fs::remove(t / "b"); }, v + "t/b: removed\n", 0},
    {"add", [](const fs::path& t) { write(t / "sub/c", "new"); }, v + "t/sub/c: added\n", 1},
    // A renamed file is read again: its name is its key.
    {"rename", [](const fs::path& t) { fs::rename(t / "b", t / "sub/y"); },
     v + "t/sub/y: added\n" + v + "t/b: removed\n", 1},
    {"rename_of_shared_content", [](const fs::path& t) { fs::rename(t / "d1", t / "e1"); },
     v + "t/e1: added\n" + v + "t/d1: removed\n", 1},
    {"line_feed_name", [](const fs::path& t) { fs::rename(t / "b", t / "n\nl"); },
     v + "'t/n'$'\\n''l': added\n" + v + "t/b: removed\n", 1},
    // A link is listed as the file it leads to.
    {"link_retargeted",
     [](const fs::path& t) {
       fs::remove(t / "l");
       fs::create_symlink("b", t / "l");
     },
     v + "t/l: changed\n", 1},
    {"link_added", [](const fs::path& t) { fs::create_symlink("d2", t / "m"); },
     v + "t/m: added\n", 1},
    // A file that can no longer be read is reported as a fresh run reports
    // it, and leaves the list.
    {"unreadable", [](const fs::path& t) { fs::permissions(t / "f.failing", fs::perms::none); },
     v + "t/f.failing: Input/output error\n" + v + "t/f.failing: removed\n", 0, 1, true},
    // A modification time ahead of the update (a file written as the update
    // began, or a clock set back): read every time until it is behind.
    {"racy_mtime", [](const fs::path& t) { set_mtime(t / "a", 3600); }, "", 1, 0, false, 1},
};

TEST_F(update, tree_changes) {
  const std::vector<fs::path> roots = trees(std::size(tree_cases) * 2);
  std::size_t n = 0;
  for (const tree_case& c : tree_cases) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.name) + " -j " + jobs);
      const fs::path& root = roots[n++];
      const std::vector<std::string> args{"-j", jobs, "-r", "--update=LIST", "count", "t"};
      auto first = sum(root, args);
      ASSERT_EQ(first.status, 0) << first.err;
      EXPECT_EQ(first.out + first.err, "");
      EXPECT_EQ(reads(root), tree_files);
      c.change(root / "t");
      std::vector<std::string> verbose = args;
      verbose.insert(verbose.begin(), "-v");
      auto second = sum(root, verbose, c.failing);
      EXPECT_EQ(second.out, "");
      EXPECT_EQ(second.err, c.err);
      EXPECT_EQ(second.status, c.status);
      EXPECT_EQ(reads(root), c.reads);
      auto fresh = sum(root, {"-j", jobs, "-r", "count", "t"}, c.failing);
      EXPECT_EQ(fresh.status, c.status);
      EXPECT_EQ(read(root / "LIST"), fresh.out);
      (void)reads(root);
      if (c.reads_next >= 0) {
        auto third = sum(root, args, c.failing);
        EXPECT_EQ(third.status, c.status) << third.err;
        EXPECT_EQ(reads(root), c.reads_next);
        EXPECT_EQ(read(root / "LIST"), fresh.out);
      }
    }
  }
}

// The other forms of the lines, and names from --files0-from: the list is
// what a fresh run with the same options prints.
TEST_F(update, forms_of_the_list) {
  const std::vector<std::vector<std::string>> forms = {
      {"-r", "--tag"},    {"-r", "-z"},         {"-r", "--base64"},
      {"-r", "--tag", "--base64"}, {"-r", "--no-names"}, {"-r", "-b"},
      {"--files0-from=names"}};
  const std::vector<fs::path> roots = trees(forms.size());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].back());
    const fs::path& root = roots[i];
    write(root / "names", std::string("t/a\0t/sub/x\0t/l\0", 16));
    std::vector<std::string> args = forms[i];
    args.insert(args.end(), {"--update=LIST", "md5"});
    std::vector<std::string> fresh_args = forms[i];
    fresh_args.push_back("md5");
    if (forms[i][0] == "-r") args.push_back("t"), fresh_args.push_back("t");
    for (int round = 0; round < 2; ++round) {
      auto updated = sum(root, args);
      EXPECT_EQ(updated.out + updated.err, "");
      EXPECT_EQ(updated.status, 0);
      auto fresh = sum(root, fresh_args);
      ASSERT_EQ(fresh.status, 0) << fresh.err;
      EXPECT_EQ(read(root / "LIST"), fresh.out);
      write(root / "t/a", "abd");
    }
  }
}

// A run ended by kill -9 at each moment of the update leaves the old list
// or the new one, whole, and the next update writes what a fresh run
// prints, never taking a digest from a cache that does not name its list.
TEST_F(update, killed_at_any_moment) {
  struct stop_case {
    const char* point;
    bool new_list;    // LIST after the killed run is the new one
    std::string err;  // of the next update, with -v
  };
  const std::string warn = v + "WARNING: LIST.hashrun-cache: ";
  const std::string all_changes = v + "t/a: changed\n" + v + "t/c: added\n" + v + "t/b: removed\n";
  const stop_case cases[] = {
      // While the lines are written: the new list is a temporary file.
      {"listed", false, all_changes},
      // The new list on disk, the cache not yet written.
      {"synced", false, all_changes},
      // Within the cache's transaction: the next open rolls it back.
      {"storing", false, all_changes},
      // The cache names the new list, which is not in place yet.
      {"committed", false,
       warn + "newer than its list; rebuilding it\n" + v + "t/a: added\n" + v + "t/c: added\n" + v + "t/d1: added\n" + v + "t/d2: added\n" + v +
           "t/f.failing: added\n" + v + "t/l: added\n" + v + "t/sub/x: added\n"},
      {"replaced", true, ""},
  };
  const std::vector<fs::path> roots = trees(std::size(cases));
  std::size_t n = 0;
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.point);
    const fs::path& root = roots[n++];
    const std::vector<std::string> args{"-v", "-r", "--update=LIST", "count", "t"};
    ASSERT_EQ(sum(root, args).status, 0);
    const std::string old_list = read(root / "LIST");
    write(root / "t/a", "abd");
    fs::remove(root / "t/b");
    write(root / "t/c", "new");
    const std::string new_list = sum(root, {"-r", "count", "t"}).out;
    ASSERT_NE(old_list, new_list);

    run_options options;
    options.working_dir = root.string();
    options.env["HASHRUN_MODULE_PATH"] = test_module_dir();
    options.env["HASHRUN_TEST_STOP"] = c.point;
    std::vector<std::string> killed{hashrun_sum_program()};
    killed.insert(killed.end(), args.begin() + 1, args.end());
    auto k = run_program(killed, options);
    EXPECT_EQ(k.status, 128 + 9) << k.err;
    EXPECT_EQ(read(root / "LIST"), c.new_list ? new_list : old_list);

    auto next = sum(root, args);
    EXPECT_EQ(next.err, c.err);
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(read(root / "LIST"), new_list);
  }
}

// A cache that cannot be trusted or read, or that was made for something
// else, is named in a warning, not used (every file is read) and rebuilt.
TEST_F(update, bad_caches) {
  struct bad_case {
    const char* name;
    std::function<void(const fs::path& root)> damage;
    std::string why;
    const char* list = "LIST";
  };
  auto put = [](const char* content) {
    return [content](const fs::path& root) { write(root / "LIST.hashrun-cache", content); };
  };
  const fs::path cache = "LIST.hashrun-cache";
  std::vector<bad_case> cases = {
      {"garbage", put("this is no database, only its name says so\n"), "not a database"},
      {"empty", put(""), "not a hashrun-sum cache"},
      {"truncated",
       [&](const fs::path& root) { fs::resize_file(root / cache, fs::file_size(root / cache) / 2); },
       "corrupt"},
      // A digest's bytes changed on disk behind SQLite's back.
      {"row_changed",
       [&](const fs::path& root) {
         std::string bytes = read(root / cache);
         const std::size_t at = bytes.find("t/sub/x");
         ASSERT_NE(at, std::string::npos);
         const std::size_t digit = bytes.find_first_of("0123456789ABCDEF", at + 7);
         ASSERT_NE(digit, std::string::npos);
         bytes[digit] = bytes[digit] == '0' ? '1' : '0';
         write(root / cache, bytes);
       },
       "corrupt"},
      {"other_method",
       [](const fs::path& root) {
         fs::remove(root / "LIST");
         fs::remove(root / "LIST.hashrun-cache");
         run_options options;
         options.working_dir = root.string();
         ASSERT_EQ(run_program({hashrun_sum_program(), "-r", "--update=LIST", "md5", "t"}, options)
                       .status,
                   0);
       },
       "made for another method (md5)"},
      {"another_list",
       [&](const fs::path& root) { fs::copy_file(root / cache, root / "OTHER.hashrun-cache"); },
       "made for another list", "OTHER"},
      // An older list put back: the cache knows a later one.
      {"newer_than_its_list",
       [&](const fs::path& root) {
         fs::rename(root / "LIST", root / "OLD");
         write(root / "LIST", read(root / "OLD"));
         set_mtime(root / "LIST", -3600);
       },
       "newer than its list"},
      // Whoever may write the cache chooses the digests of changed files.
      {"writable_by_anyone",
       [&](const fs::path& root) { fs::permissions(root / cache, fs::perms(0666)); },
       "refused: may be written by anyone"},
      {"writable_by_group",
       [&](const fs::path& root) { fs::permissions(root / cache, fs::perms(0664)); },
       "refused: may be written by its group"},
      {"journal_writable_by_anyone",
       [&](const fs::path& root) {
         write(root / "LIST.hashrun-cache-journal", "");
         fs::permissions(root / "LIST.hashrun-cache-journal", fs::perms(0666));
       },
       "refused: may be written by anyone"},
  };
  if (geteuid() == 0)
    cases.push_back({"owned_by_another_user",
                     [&](const fs::path& root) {
                       ASSERT_EQ(chown((root / cache).c_str(), 65534, 65534), 0);
                     },
                     "refused: owned by user 65534, neither root nor the user running this "
                     "program"});
  const std::vector<fs::path> roots = trees(cases.size());
  std::size_t n = 0;
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path& root = roots[n++];
    const std::string update = std::string("--update=") + c.list;
    ASSERT_EQ(sum(root, {"-r", "--update=LIST", "count", "t"}).status, 0);
    c.damage(root);
    (void)reads(root);
    auto damaged = sum(root, {"-r", update, "count", "t"});
    EXPECT_EQ(damaged.err, v + "WARNING: " + c.list + ".hashrun-cache: " + c.why +
                               "; rebuilding it\n");
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(reads(root), tree_files);
    EXPECT_EQ(read(root / c.list), sum(root, {"-r", "count", "t"}).out);
    (void)reads(root);
    // Rebuilt: the next update takes every digest from it.
    auto rebuilt = sum(root, {"-r", update, "count", "t"});
    EXPECT_EQ(rebuilt.err, "");
    EXPECT_EQ(reads(root), 0);
  }
}

// The same relative names in another folder are other files.
TEST_F(update, other_tree) {
  const std::vector<fs::path> roots = trees(2);
  const std::string list = "--update=" + (roots[0] / "LIST").string();
  ASSERT_EQ(sum(roots[0], {"-r", list, "count", "t"}).status, 0);
  auto r = sum(roots[1], {"-r", list, "count", "t"});
  EXPECT_EQ(r.err, v + "WARNING: " + (roots[0] / "LIST.hashrun-cache").string() +
                       ": made for another tree (run in another folder); rebuilding it\n");
  EXPECT_EQ(reads(roots[1]), tree_files);
}

TEST_F(update, usage) {
  const std::string more = "Try 'hashrun-sum --help' for more information.\n";
  struct usage_case {
    std::vector<std::string> args;
    std::string err;
  };
  const usage_case cases[] = {
      {{"-c", "--update=L", "md5"},
       v + "the --update option is meaningless when verifying checksums\n"},
      {{"--update=", "md5"}, v + "the --update option's list cannot be empty\n"},
      {{"--raw", "--update=L", "md5", "f"}, v + "the --update and --raw options are exclusive\n"},
      {{"-v", "md5", "f"}, v + "the --verbose option is meaningful only with --update\n"},
      // One list, one method: the update keeps one method's list.
      {{"--tag", "--update=L", "md5,sha1", "f"}, v + "the --update option takes one method\n"},
      {{"--update=L", "--output=md5:M", "md5", "f"},
       v + "the --update and --output options are exclusive\n"},
  };
  const fs::path root = fs::path(dir_.path());
  for (const usage_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = sum(root, c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + more);
    EXPECT_EQ(r.status, 2);
  }
}

// A build without SQLite refuses --update, saying why.
TEST(update_without_cache, is_a_usage_error) {
  if (HASHRUN_STAT_CACHE) GTEST_SKIP() << "this build has the stat cache";
  auto r = run_program({hashrun_sum_program(), "-r", "--update=LIST", "md5", "."});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "hashrun-sum: --update is not available: this hashrun-sum was built without SQLite\n"
            "Try 'hashrun-sum --help' for more information.\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
