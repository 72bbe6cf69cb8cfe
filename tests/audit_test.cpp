// hashrun-check --audit seen from outside: a tree listed by hashrun-sum -r,
// a change to it, and exactly the standard output, standard error and exit
// status the audit must give, each with one job and with four workers; and
// --compare, which gives the same from a list of the changed tree.
#include "support/command_line.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string w = "hashrun-check: WARNING: ";

// The tree each case starts from: a, b, sub/x of content of their own and
// d1, d2 of one content.
void make_tree(const fs::path& root) {
  fs::create_directories(root / "sub");
  auto put = [&](const std::string& name, const std::string& content) {
    std::ofstream(fs::path(root / fs::path(as_utf8(name))), std::ios::binary) << content;
  };
  put("a", "abc");
  put("b", "def");
  put("d1", "dup");
  put("d2", "dup");
  put("sub/x", "xyz");
}

void write(const fs::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

struct audit_case {
  const char* name;
  std::function<void(const fs::path& root)> change;
  std::vector<std::string> options;  // before the method; --audit among them
  std::string out;
  std::string err;
  int status;
  const char* listed = ".";  // what hashrun-sum -r walked to make LIST
  bool list_by_full_path = false;  // LIST named by its full path, not "LIST"
};

const audit_case audit_cases[] = {
    {"unchanged", [](const fs::path&) {}, {"--audit"},
     "./a: OK\n./b: OK\n./d1: OK\n./d2: OK\n./sub/x: OK\n", "", 0},
    // The same size, other bytes: only the digest tells.
    {"edit_keeping_size", [](const fs::path& r) { write(r / "a", "abd"); }, {"--audit"},
     "./a: FAILED\n./b: OK\n./d1: OK\n./d2: OK\n./sub/x: OK\n",
     w + "1 computed checksum did NOT match\n", 1},
    // A missing entry keeps its place in list order; the lines after it
    // wait for the walk.
    {"delete", [](const fs::path& r) { fs::remove(r / "b"); }, {"--audit"},
     "./a: OK\n./b: MISSING\n./d1: OK\n./d2: OK\n./sub/x: OK\n", w + "1 listed file is missing\n",
     1},
    {"add", [](const fs::path& r) { write(r / "sub/c", "new"); }, {"--audit"},
     "./a: OK\n./b: OK\n./d1: OK\n./d2: OK\n./sub/x: OK\n./sub/c: NEW\n", w + "1 file is new\n", 1},
    // The moved file's old entry says nothing; the MOVED line stands where
    // the walk met the new name, among the NEW ones.
    {"rename_unique",
     [](const fs::path& r) {
       fs::rename(r / "a", r / "sub/y");
       write(r / "c", "new");
     },
     {"--audit"}, "./b: OK\n./d1: OK\n./d2: OK\n./sub/x: OK\n./c: NEW\n./sub/y: MOVED from ./a\n",
     w + "1 file is new\n" + w + "1 file was moved\n", 1},
    // Two gone and two new of one content: which went where is not guessed.
    {"rename_shared_content",
     [](const fs::path& r) {
       fs::rename(r / "d1", r / "e1");
       fs::rename(r / "d2", r / "e2");
     },
     {"--audit"}, "./a: OK\n./b: OK\n./d1: MISSING\n./d2: MISSING\n./sub/x: OK\n./e1: NEW\n./e2: NEW\n",
     w + "2 files are new\n" + w + "2 listed files are missing\n", 1},
    // Two gone, one new of their content: no move either.
    {"rename_one_of_two_gone",
     [](const fs::path& r) {
       fs::rename(r / "d1", r / "e1");
       fs::remove(r / "d2");
     },
     {"--audit"}, "./a: OK\n./b: OK\n./d1: MISSING\n./d2: MISSING\n./sub/x: OK\n./e1: NEW\n",
     w + "1 file is new\n" + w + "2 listed files are missing\n", 1},
    // One gone, two new of its content: no move either.
    {"rename_and_copy",
     [](const fs::path& r) {
       fs::copy_file(r / "a", r / "e2");
       fs::rename(r / "a", r / "e1");
     },
     {"--audit"}, "./a: MISSING\n./b: OK\n./d1: OK\n./d2: OK\n./sub/x: OK\n./e1: NEW\n./e2: NEW\n",
     w + "2 files are new\n" + w + "1 listed file is missing\n", 1},
    {"quiet",
     [](const fs::path& r) {
       write(r / "a", "abd");
       fs::remove(r / "b");
       write(r / "c", "new");
     },
     {"--audit", "--quiet"}, "./a: FAILED\n./b: MISSING\n./c: NEW\n",
     w + "1 computed checksum did NOT match\n" + w + "1 file is new\n" + w +
         "1 listed file is missing\n",
     1},
    {"status", [](const fs::path& r) { fs::remove(r / "b"); }, {"--audit", "--status"}, "", "", 1},
    // Missing entries are no findings; a move still is.
    {"ignore_missing", [](const fs::path& r) { fs::remove(r / "b"); },
     {"--audit", "--ignore-missing"}, "./a: OK\n./d1: OK\n./d2: OK\n./sub/x: OK\n", "", 0},
    {"ignore_missing_move",
     [](const fs::path& r) {
       fs::remove(r / "b");
       fs::rename(r / "a", r / "c");
     },
     {"--audit", "--ignore-missing"}, "./d1: OK\n./d2: OK\n./sub/x: OK\n./c: MOVED from ./a\n",
     w + "1 file was moved\n", 1},
    // A list of "sub/x" names, and the walk of sub only: the files beside
    // it are not looked at.
    {"audit_folder",
     [](const fs::path& r) {
       write(r / "sub/z", "new");
       write(r / "c", "new");
     },
     {"--audit=sub"}, "sub/x: OK\nsub/z: NEW\n", w + "1 file is new\n", 1, "sub"},
    // Walked names are compared in one form with listed ones, "./sub/x"
    // with "sub/x".
    {"audit_dot_folder_list_without_dot", [](const fs::path& r) { write(r / "sub/z", "new"); },
     {"--audit"}, "sub/x: OK\n./a: NEW\n./b: NEW\n./d1: NEW\n./d2: NEW\n./sub/z: NEW\n",
     w + "5 files are new\n", 1, "sub"},
#ifndef _WIN32
    // The list is known by its file, whatever name it is given by (on
    // POSIX, where files have numbers).
    {"list_by_full_path", [](const fs::path& r) { write(r / "c", "new"); }, {"--audit"},
     "./a: OK\n./b: OK\n./d1: OK\n./d2: OK\n./sub/x: OK\n./c: NEW\n", w + "1 file is new\n", 1, ".",
     true},
    // Names are escaped as the check's outcome lines escape them; in a
    // MOVED line both are, behind one backslash.
    {"line_feed_names",
     [](const fs::path& r) {
       fs::rename(r / "a", r / "n\nl");
       fs::remove(r / "b");
       write(r / "b\nb", "new");
     },
     {"--audit"},
     "./b: MISSING\n./d1: OK\n./d2: OK\n./sub/x: OK\n\\./b\\nb: NEW\n\\./n\\nl: MOVED from ./a\n",
     w + "1 file is new\n" + w + "1 listed file is missing\n" + w + "1 file was moved\n", 1},
#endif
};

class audit : public command_line_test {
 protected:
  void SetUp() override { program_ = hashrun_check_program(); }
};

TEST_F(audit, tree_changes) {
  int n = 0;
  for (const audit_case& c : audit_cases) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.name) + " -j " + jobs);
      const fs::path root = fs::path(dir_.path()) / ("case" + std::to_string(n++));
      make_tree(root);
      run_options options;
      options.working_dir = root.string();
      options.env["HASHRUN_MODULE_PATH"] = module_path_;
      auto listed = run_program({hashrun_sum_program(), "-r", "sha256", c.listed}, options);
      ASSERT_EQ(listed.status, 0) << listed.err;
      // The list in the folder walked: never NEW.
      write(root / "LIST", listed.out);
      c.change(root);
      std::vector<std::string> args{"-j", jobs};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"sha256", c.list_by_full_path ? (root / "LIST").string() : "LIST"});
      expect_run(args, c.out, c.err, c.status, options);
    }
  }
}

// --compare gives, from the list before and a list of the changed tree,
// what the audit gives of the tree.
TEST_F(audit, compare_gives_the_audit_lines) {
  int n = 0;
  for (const audit_case& c : audit_cases) {
    if (std::string(c.listed) != "." || c.list_by_full_path) continue;
    SCOPED_TRACE(c.name);
    const fs::path root = fs::path(dir_.path()) / ("case" + std::to_string(n++));
    make_tree(root);
    run_options options;
    options.working_dir = root.string();
    options.env["HASHRUN_MODULE_PATH"] = module_path_;
    const std::vector<std::string> sum{hashrun_sum_program(), "-r", "sha256", "."};
    auto before = run_program(sum, options);
    ASSERT_EQ(before.status, 0) << before.err;
    c.change(root);
    auto after = run_program(sum, options);
    ASSERT_EQ(after.status, 0) << after.err;
    write(root.string() + ".old", before.out);
    write(root.string() + ".new", after.out);
    std::vector<std::string> args{"--compare"};
    for (const std::string& o : c.options)
      if (o != "--audit") args.push_back(o);
    args.insert(args.end(), {"sha256", root.string() + ".old", root.string() + ".new"});
    expect_run(args, c.out, c.err, c.status, options);
  }
}

TEST_F(audit, usage) {
  program_ = hashrun_sum_program();
  expect_run({"--audit", "sha256"},  "",
             "hashrun-sum: the --audit option is meaningful only when verifying checksums\n"
             "Try 'hashrun-sum --help' for more information.\n",
             2);
  program_ = hashrun_check_program();
  expect_run({"--compare", "sha256", "OLD"}, "",
             "hashrun-check: --compare needs the lists OLD and NEW\n"
             "Try 'hashrun-check --help' for more information.\n",
             2);
  expect_run({"--compare", "--audit", "sha256", "OLD", "NEW"}, "",
             "hashrun-check: the --audit and --compare options are exclusive\n"
             "Try 'hashrun-check --help' for more information.\n",
             2);
  expect_run({"--audit=", "sha256"}, "",
             "hashrun-check: the --audit option's folder cannot be empty\n"
             "Try 'hashrun-check --help' for more information.\n",
             2);
}

}  // namespace
