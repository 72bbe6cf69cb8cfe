// hashrun-sum seen from outside: exact standard output, standard error and
// exit status, against the coreutils tools byte for byte where they have
// the method and the form, and against hashrun-check for -c.
#include "support/command_line.hpp"
#include "support/methods.hpp"
#include "support/program.hpp"
#include "support/sanitizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string w = "hashrun-sum: ";
const std::string try_help = "Try 'hashrun-sum --help' for more information.\n";

// Each line of `text` that begins with "<peer>: " under `ours` instead.
std::string renamed(const std::string& text, const std::string& peer, const std::string& ours) {
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(peer + ": ")) line = ours + ": " + line.substr(peer.size() + 2);
    if (line == "Try '" + peer + " --help' for more information.")
      line = "Try '" + ours + " --help' for more information.";
    out += line + "\n";
  }
  return out;
}

class sum : public command_line_test {
 protected:
  void SetUp() override {
    program_ = hashrun_sum_program();
    for (const char* name : {"abc", "a b", " blank", "*star", "back\\slash", "new\nline", "cr\rx",
                             "r\xC3\xA9sum\xC3\xA9", "x) = y"})
      dir_.file(name, "abc");
    dir_.file("empty", "");
    dir_.file("big", pseudo_random_bytes(100000, 3));
    fs::create_directory(dir_.path() + "/folder");
  }
  run_options in_dir(std::string input = {}) const {
    run_options options;
    options.working_dir = dir_.path();
    options.input = std::move(input);
    return options;
  }
  // The same arguments given to `peer` and to hashrun-sum METHOD: the same
  // output, the same diagnostics under our name, the same status.
  void expect_same_as(const std::vector<std::string>& peer, const std::string& method,
                      const std::vector<std::string>& options, const std::vector<std::string>& files,
                      const std::string& input = {}) {
    std::vector<std::string> theirs = peer, ours = options;
    theirs.insert(theirs.end(), options.begin(), options.end());
    theirs.insert(theirs.end(), files.begin(), files.end());
    ours.push_back(method);
    ours.insert(ours.end(), files.begin(), files.end());
    auto expected = run_program(theirs, in_dir(input));
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(jobs);
      std::vector<std::string> args{"-j", jobs};
      args.insert(args.end(), ours.begin(), ours.end());
      auto r = run(args, in_dir(input));
      EXPECT_EQ(r.out, expected.out);
      EXPECT_EQ(r.err, renamed(expected.err, peer[0], "hashrun-sum"));
      EXPECT_EQ(r.status, expected.status);
    }
  }
};

// Every line form of coreutils 9.1 for every method it has (the rows of
// the method table that name a coreutils tool), on names that need
// escaping, a missing file, a folder and standard input.
TEST_F(sum, line_forms_agree_with_coreutils) {
  const std::vector<std::string> files = {
      "abc",  "a b", " blank", "*star", "back\\slash", "new\nline", "cr\rx", "r\xC3\xA9sum\xC3\xA9",
      "x) = y", "empty", "big", "gone", "folder", "-"};
  std::size_t compared = 0;
  for (const method_row& row : all_methods()) {
    const std::string& method = row.method;
    const std::string& peer = row.coreutils;
    if (peer.empty() || !module_built(row) || !on_path(peer)) continue;
    ++compared;
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--tag"}, {"-z"}, {"--binary"}, {"--tag", "-z"}, {"-t"}}) {
      SCOPED_TRACE(method + (options.empty() ? "" : " " + options[0]));
      expect_same_as({peer}, method, options, files, "abc");
    }
  }
  // No FILE: standard input.
  if (on_path("sha256sum")) {
    EXPECT_GT(compared, 0u);
    expect_same_as({"sha256sum"}, "sha256", {}, {}, "some input");
  }
}

// The refusals coreutils makes, in its words; ours exit 2 (a usage error),
// where sha256sum exits 1.
TEST_F(sum, usage_errors) {
  const std::vector<std::vector<std::string>> refused = {
      {"--quiet"},         {"--status"},     {"--warn"},          {"--strict"},
      {"--ignore-missing"}, {"-c", "--tag"}, {"-c", "-z"},        {"-c", "-b"},
      {"--tag", "-t"},     {"--status", "--quiet"}, {"-c", "--tag", "-b"}, {"--bogus"},
      {"-X"}};
  for (const auto& options : refused) {
    SCOPED_TRACE(options[0] + (options.size() > 1 ? " " + options[1] : ""));
    std::vector<std::string> peer{"sha256sum"};
    peer.insert(peer.end(), options.begin(), options.end());
    peer.push_back("abc");
    auto expected = run_program(peer, in_dir());
    std::vector<std::string> ours = options;
    ours.insert(ours.end(), {"sha256", "abc"});
    expect_run(ours, "", renamed(expected.err, "sha256sum", "hashrun-sum"), 2, in_dir());
  }
  const command_case cases[] = {
      {"no_method", {}, "", w + "missing METHOD\n" + try_help, 2},
      {"unknown_method", {"nosuch", "abc"}, "",
       w + "unknown method 'nosuch'; the methods are listed by --list-methods\n", 2},
      {"module_text_without_an_end", {"noend", "abc"}, "",
       "XNOEND.DLL Digest text not terminated within 4096 bytes\n", 2},
      {"module_without_digestupdate", {"noupd", "abc"}, "", "XNOUPD.DLL Function not implemented\n",
       2},
      {"jobs_not_a_number", {"-j", "x", "sha256"}, "", w + "invalid number of jobs: x\n" + try_help,
       2},
      {"jobs_without_number", {"sha256", "-j"}, "",
       w + "option requires an argument -- 'j'\n" + try_help, 2},
      // The later of -t and --tag counts, as in sha256sum (--tag -t is
      // refused above).
      {"text_then_tag", {"-t", "--tag", "sha256", "abc"},
       "SHA256 (abc) = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n", "", 0},
      {"tag_and_sfv", {"--tag", "--sfv", "crc32c"}, "",
       w + "the --tag and --sfv options are exclusive\n" + try_help, 2},
      // No reader would take an SFV list of another method.
      {"sfv_of_a_method_without_the_form", {"--sfv", "sha256", "abc"}, "",
       w + "the --sfv option is meaningful only for the methods with an SFV form: crc32, "
           "crc32c\n" + try_help,
       2},
      {"check_and_recursive", {"-c", "-r", "sha256"}, "",
       w + "the --recursive option is meaningless when verifying checksums\n" + try_help, 2},
      // What narrows -r's walk means nothing without it, nor with -c.
      {"exclude_without_recursive", {"--exclude=x", "sha256", "abc"}, "",
       w + "the --exclude option is meaningful only with --recursive\n" + try_help, 2},
      {"exclude_from_without_recursive", {"--exclude-from=empty", "sha256"}, "",
       w + "the --exclude-from option is meaningful only with --recursive\n" + try_help, 2},
      {"one_file_system_without_recursive", {"-x", "sha256"}, "",
       w + "the --one-file-system option is meaningful only with --recursive\n" + try_help, 2},
      {"no_dereference_without_recursive", {"--no-dereference", "sha256"}, "",
       w + "the --no-dereference option is meaningful only with --recursive\n" + try_help, 2},
      {"exclude_and_check", {"-c", "--exclude=x", "sha256"}, "",
       w + "the --exclude option is meaningless when verifying checksums\n" + try_help, 2},
      {"one_file_system_and_check", {"--check", "--one-file-system", "sha256"}, "",
       w + "the --one-file-system option is meaningless when verifying checksums\n" + try_help,
       2},
      {"exclude_from_missing", {"-r", "--exclude-from=nosuch", "sha256"}, "",
       w + "nosuch: No such file or directory\n", 2},
      // 0: a job for each CPU the process may run on.
      {"jobs_zero", {"-j", "0", "sha256", "abc"},
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n", "", 0},
      {"jobs_negative", {"-j", "-1", "sha256"}, "", w + "invalid number of jobs: -1\n" + try_help,
       2},
      {"files0_from_and_operands", {"--files0-from=F", "sha256", "abc"}, "",
       w + "extra operand 'abc'\nfile operands cannot be combined with --files0-from\n" + try_help,
       2},
      // The digest's other spellings: --base64 goes with --tag and
      // --no-names alone; --raw and --expect stand for one file.
      {"base64_and_sfv", {"--base64", "--sfv", "crc32", "abc"}, "",
       w + "the --sfv and --base64 options are exclusive\n" + try_help, 2},
      {"base64_and_raw", {"--base64", "--raw", "sha256", "abc"}, "",
       w + "the --base64 and --raw options are exclusive\n" + try_help, 2},
      {"no_names_and_tag", {"--tag", "--no-names", "sha256", "abc"}, "",
       w + "the --tag and --no-names options are exclusive\n" + try_help, 2},
      {"raw_and_expect", {"--raw", "--expect=" + std::string(64, '0'), "sha256", "abc"}, "",
       w + "the --raw and --expect options are exclusive\n" + try_help, 2},
      {"check_and_base64", {"-c", "--base64", "sha256"}, "",
       w + "the --base64 option is meaningless when verifying checksums\n" + try_help, 2},
      {"check_and_expect", {"-c", "--expect=0", "sha256"}, "",
       w + "the --expect option is meaningless when verifying checksums\n" + try_help, 2},
      {"raw_of_two_files", {"--raw", "sha256", "abc", "abc"}, "",
       w + "the --raw option is not supported with multiple files\n" + try_help, 2},
      {"raw_and_recursive", {"--raw", "-r", "sha256", "folder"}, "",
       w + "the --raw option is not supported with multiple files\n" + try_help, 2},
      {"expect_of_two_files", {"--expect=" + std::string(64, '0'), "sha256", "abc", "empty"}, "",
       w + "the --expect option is not supported with multiple files\n" + try_help, 2},
      {"raw_and_zero", {"--raw", "-z", "sha256", "abc"}, "",
       w + "the --zero option is meaningless with --raw or --expect\n" + try_help, 2},
      {"expect_of_the_wrong_length", {"--expect=" + std::string(63, '0'), "sha256", "abc"}, "",
       w + "--expect: a sha256 digest is 64 hexadecimal digits or 44 base64 characters\n" +
           try_help,
       2},
      {"expect_neither_hex_nor_base64", {"--expect=" + std::string(44, '-'), "sha256", "abc"}, "",
       w + "--expect: a sha256 digest is 64 hexadecimal digits or 44 base64 characters\n" +
           try_help,
       2},
      {"expect_of_crc32", {"--expect=0", "crc32", "abc"}, "",
       w + "--expect: a crc32 digest is 8 hexadecimal digits or 8 base64 characters\n" + try_help,
       2},
  };
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(c.args, c.out, c.err, c.status, in_dir());
  }
}

// --base64, --no-names, --raw and --expect. SHA-256 of "abc" is FIPS
// 180-4's example; every other method's base64 is Python's of the bytes of
// its hexadecimal, which the other tests hold to the peers'.
TEST_F(sum, digest_encodings) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string abc64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
  const std::string abc_bytes = [&] {
    std::string bytes;
    for (std::size_t i = 0; i < abc.size(); i += 2)
      bytes += static_cast<char>(std::stoi(abc.substr(i, 2), nullptr, 16));
    return bytes;
  }();
  const command_case cases[] = {
      {"base64", {"--base64", "sha256", "abc", "new\nline", "gone"},
       abc64 + "  abc\n\\" + abc64 + "  new\\nline\n", w + "gone: No such file or directory\n", 1},
      {"base64_tag", {"--base64", "--tag", "sha256", "a b"}, "SHA256 (a b) = " + abc64 + "\n", "",
       0},
      {"base64_binary_zero", {"--base64", "-b", "-z", "sha256", "abc"},
       abc64 + " *abc" + std::string(1, '\0'), "", 0},
      {"no_names", {"--no-names", "sha256", "abc", "new\nline", "-"},
       abc + "\n" + abc + "\n" + abc + "\n",
       "", 0, in_dir("abc")},
      {"no_names_base64", {"--no-names", "--base64", "sha256", "abc"}, abc64 + "\n", "", 0},
      {"raw", {"--raw", "sha256", "abc"}, abc_bytes, "", 0},
      {"raw_of_standard_input", {"--raw", "sha256"}, abc_bytes, "", 0, in_dir("abc")},
      {"raw_of_a_missing_file", {"--raw", "sha256", "gone"}, "",
       w + "gone: No such file or directory\n", 1},
      // --expect: hashrun-check's outcome line and status.
      {"expect_lower_hex", {"--expect=" + abc, "sha256", "abc"}, "abc: OK\n", "", 0},
      {"expect_upper_hex",
       {"--expect", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", "sha256",
        "abc"},
       "abc: OK\n", "", 0},
      {"expect_base64", {"--expect=" + abc64, "sha256", "new\nline"}, "\\new\\nline: OK\n", "", 0},
      {"expect_mismatch", {"--expect=" + std::string(64, 'f'), "sha256", "abc"}, "abc: FAILED\n",
       "", 1},
      {"expect_base64_mismatch", {"--expect=" + abc64, "sha256", "empty"}, "empty: FAILED\n", "",
       1},
      {"expect_of_standard_input", {"--expect=" + abc, "sha256", "-"}, "-: OK\n", "", 0,
       in_dir("abc")},
      {"expect_of_a_missing_file", {"--expect=" + abc, "sha256", "gone"},
       "gone: FAILED open or read\n", w + "gone: No such file or directory\n", 1},
      {"expect_crc32_base64", {"--expect=NSRBwg==", "crc32", "abc"}, "abc: OK\n", "", 0},
  };
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.name);
    run_options options = c.options.working_dir.empty() ? in_dir() : c.options;
    expect_run(c.args, c.out, c.err, c.status, options);
  }
  // Every method's base64 is the padded RFC 4648 form of its digest.
  for (const method_row& row : all_methods()) {
    if (!module_built(row)) continue;
    SCOPED_TRACE(row.method);
    const std::string hex = run({"--no-names", row.method, "abc"}, in_dir()).out;
    ASSERT_EQ(hex.size(), 2 * row.digest_bytes + 1);
    const std::string theirs =
        run_program({"python3", "-c",
                     "import base64, sys; print(base64.b64encode(bytes.fromhex(sys.argv[1]))"
                     ".decode())",
                     hex.substr(0, hex.size() - 1)})
            .out;
    ASSERT_FALSE(theirs.empty());
    expect_run({"--base64", row.method, "abc"}, theirs.substr(0, theirs.size() - 1) + "  abc\n",
               "", 0, in_dir());
    expect_run({"--expect=" + theirs.substr(0, theirs.size() - 1), row.method, "abc"}, "abc: OK\n",
               "", 0, in_dir());
    // Read back by -c, in both forms (crc32's base64 is as long as its
    // hexadecimal).
    dir_.file("LIST", run({"--base64", row.method, "abc", "empty"}, in_dir()).out +
                          run({"--base64", "--tag", row.method, "a b"}, in_dir()).out);
    expect_run({"-c", row.method, "LIST"}, "abc: OK\nempty: OK\na b: OK\n", "", 0, in_dir());
  }
  // b3sum's --no-names and --raw, byte for byte.
  if (on_path("b3sum") && module_built("blake3"))
    for (const char* option : {"--no-names", "--raw"}) {
      SCOPED_TRACE(option);
      auto theirs = run_program({"b3sum", option, "big"}, in_dir());
      ASSERT_EQ(theirs.status, 0);
      expect_run({option, "blake3", "big"}, theirs.out, "", 0, in_dir());
    }
}

TEST_F(sum, help_and_version) {
  auto r = run({"--help"});
  EXPECT_TRUE(r.out.starts_with("Usage: hashrun-sum [OPTION]... [METHOD] [FILE]...\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nhashrun home page: <https://hashrun.org/>\n")) << r.out;
  std::istringstream help(r.out);
  for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(r.status, 0);
  r = run({"--version"});
  EXPECT_TRUE(r.out.starts_with("hashrun-sum (hashrun) ") &&
              r.out.ends_with("There is NO WARRANTY, to the extent permitted by law.\n"))
      << r.out;
  EXPECT_EQ(r.status, 0);
}

// -r: depth first, names in byte order within each folder; links to
// folders not followed (so the loop back to the top ends), a link to a file
// listed as that file, a FIFO skipped with a message.
TEST_F(sum, recursive_walk) {
  const std::string t = dir_.path() + "/t";
  fs::create_directories(t + "/a/deeper");
  for (const char* name : {"t/b", "t/a/z", "t/a/B", "t/C", "t/a/deeper/x"}) dir_.file(name, name);
  fs::create_symlink("../abc", t + "/link_file");
  fs::create_symlink("..", t + "/a/up");
  ASSERT_EQ(mkfifo((t + "/fifo").c_str(), 0600), 0);
  fs::create_directory_symlink("t/a/deeper", dir_.path() + "/deep_link");
  fs::create_directory(dir_.path() + "/u");
  dir_.file("u/f", "f");
  fs::create_symlink("nowhere", dir_.path() + "/u/dangling");
  auto digest = [&](const std::string& name) {
    return first_word(run_program({"sha256sum", dir_.path() + "/" + name}).out);
  };
  const std::string out = digest("t/C") + "  t/C\n" + digest("t/a/B") + "  t/a/B\n" +
                          digest("t/a/deeper/x") + "  t/a/deeper/x\n" + digest("t/a/z") +
                          "  t/a/z\n" + digest("t/b") + "  t/b\n" + digest("abc") +
                          "  t/link_file\n";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    expect_run({"-j", jobs, "-r", "sha256", "t"}, out, w + "t/fifo: not a regular file; skipped\n",
               0, in_dir());
    // A trailing slash is not doubled; a file operand is listed as itself.
    expect_run({"-j", jobs, "-r", "sha256", "t/a/deeper/", "abc"},
               digest("t/a/deeper/x") + "  t/a/deeper/x\n" + digest("abc") + "  abc\n", "", 0,
               in_dir());
    // An operand that is a link to a folder is walked, as the user named
    // it; a dangling link met in the walk is reported and fails the run.
    expect_run({"-j", jobs, "-r", "sha256", "deep_link", "u"},
               digest("t/a/deeper/x") + "  deep_link/x\n" + digest("u/f") + "  u/f\n",
               w + "u/dangling: No such file or directory\n", 1, in_dir());
  }
  // Without -r a folder is an error, as for sha256sum (compared above).
  if (getuid() != 0) {
    fs::permissions(t + "/a", fs::perms::none);
    auto r = run({"-r", "sha256", "t"}, in_dir());
    fs::permissions(t + "/a", fs::perms::owner_all);
    EXPECT_EQ(r.err, w + "t/a: Permission denied\n" + w + "t/fifo: not a regular file; skipped\n");
    EXPECT_EQ(r.status, 1);
  }
}

// What narrows -r's walk: --exclude's patterns (without a '/' against each
// name, the operand's own last one included; with one against the path from
// the operand, or the operand as written), --exclude-from's lines, and
// --no-dereference, which skips each link met where the walk would follow
// it to a file.
TEST_F(sum, recursive_walk_narrowed) {
  const std::string t = dir_.path() + "/t";
  fs::create_directories(t + "/build/cache");
  fs::create_directories(t + "/sub/build/cache");
  fs::create_directories(t + "/.git");
  for (const char* name : {"t/a.tmp", "t/b", "t/build/cache/c", "t/build/d", "t/sub/build/cache/e",
                           "t/sub/f.tmp", "t/sub/g", "t/.git/h"})
    dir_.file(name, name);
  auto line = [&](const std::string& name) {
    return first_word(run_program({"sha256sum", dir_.path() + "/" + name}).out) + "  " + name +
           "\n";
  };
  dir_.file("patterns", "*.tmp \r\n\n.git\n");
  struct narrow_case {
    const char* name;
    std::vector<std::string> args;
    std::string out, err;
  };
  const narrow_case cases[] = {
      {"name_pattern_at_any_depth", {"--exclude=*.tmp", "t"},
       line("t/.git/h") + line("t/b") + line("t/build/cache/c") + line("t/build/d") +
           line("t/sub/build/cache/e") + line("t/sub/g"),
       ""},
      {"folder_by_name", {"--exclude=build", "--exclude=.git", "t"},
       line("t/a.tmp") + line("t/b") + line("t/sub/f.tmp") + line("t/sub/g"), ""},
      {"path_from_the_operand", {"--exclude=build/cache", "--exclude=sub/*.tmp", "t"},
       line("t/.git/h") + line("t/a.tmp") + line("t/b") + line("t/build/d") +
           line("t/sub/build/cache/e") + line("t/sub/g"),
       ""},
      {"patterns_of_a_file", {"--exclude-from=patterns", "t/sub", "t/.git"},
       line("t/sub/build/cache/e") + line("t/sub/g"), ""},
      // As du leaves out an operand that matches, a file or a folder, a
      // trailing slash or not.
      {"operand_itself", {"--exclude=t", "--exclude=s?b", "--exclude=t/b", "t", "t/sub/", "t/b",
                          "abc"},
       line("abc"), ""},
      {"set_and_quoted_star", {"--exclude=[ab]*", "--exclude=\\*s*", "t/sub", "*star"},
       line("t/sub/f.tmp") + line("t/sub/g"), ""},
  };
  for (const narrow_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder left out is not entered: one that cannot be read says
    // nothing then.
    const bool sealed = c.name == std::string("folder_by_name") && getuid() != 0;
    if (sealed) fs::permissions(t + "/build", fs::perms::none);
    std::vector<std::string> args{"-r", "sha256"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expect_run(args, c.out, c.err, 0, in_dir());
    if (sealed) fs::permissions(t + "/build", fs::perms::owner_all);
  }

  fs::create_directory(dir_.path() + "/l");
  fs::create_symlink("../abc", dir_.path() + "/l/to_file");
  fs::create_directory_symlink("../t/sub", dir_.path() + "/l/to_folder");
  fs::create_symlink("nowhere", dir_.path() + "/l/dangling");
  dir_.file("l/plain", "plain");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    expect_run({"-j", jobs, "-r", "--no-dereference", "sha256", "l"}, line("l/plain"),
               w + "l/dangling: symbolic link; skipped\n" + w +
                   "l/to_file: symbolic link; skipped\n" + w +
                   "l/to_folder: symbolic link; skipped\n",
               0, in_dir());
  }
  // Without it, the link to a file is listed as that file.
  expect_run({"-r", "--exclude=dangling", "sha256", "l"}, line("l/plain") +
             first_word(line("abc")) + "  l/to_file\n", "", 0, in_dir());
}

// -x: a file system mounted inside the walk is not entered, its mount
// point not listed, as du -x leaves it out. A tmpfs is mounted on t/m in a
// mount namespace of the test's own, where that is allowed.
TEST_F(sum, recursive_walk_one_file_system) {
  if (emulated()) GTEST_SKIP() << "the namespace's shell starts the program without the emulator";
  if (!on_path("unshare") ||
      run_program({"unshare", "-rm", "sh", "-c", "mount -t tmpfs none \"$0\"", dir_.path()})
              .status != 0)
    GTEST_SKIP() << "no mount namespace with a tmpfs mount may be made here (unshare -rm)";
  fs::create_directories(dir_.path() + "/t/m");
  dir_.file("t/a", "a");
  dir_.file("t/z", "z");
  auto line = [&](const std::string& name) {
    return first_word(run_program({"sha256sum", dir_.path() + "/" + name}).out) + "  " + name +
           "\n";
  };
  const std::string a = line("t/a"), z = line("t/z");
  const std::string m = first_word(run_program({"sh", "-c", "printf m | sha256sum"}).out) +
                        "  t/m/inside\n";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"-x"}, {"--one-file-system"}}) {
    SCOPED_TRACE(options.empty() ? "crossing" : options[0]);
    std::string script =
        "mount -t tmpfs none t/m && printf m > t/m/inside && exec \"$0\" -r";
    for (const std::string& o : options) script += " " + o;
    script += " sha256 t";
    run_options in = in_dir();
    in.env["HASHRUN_MODULE_PATH"] = module_path_;
    auto r = run_program({"unshare", "-rm", "sh", "-c", script, program_}, in);
    EXPECT_EQ(r.out, options.empty() ? a + m + z : a + z);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// --files0-from: NUL-ended names, from a file or standard input, checked as
// wc and du check them.
TEST_F(sum, files0_from) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  dir_.file("F", std::string("abc\0new\nline\0\0gone\0a b", 22));
  expect_run({"--files0-from=F", "sha256"},
             abc + "  abc\n\\" + abc + "  new\\nline\n" + abc + "  a b\n",
             w + "F:3: invalid zero-length file name\n" + w + "gone: No such file or directory\n",
             1, in_dir());
  expect_run({"--files0-from", "-", "sha256"}, abc + "  abc\n",
             w + "when reading file names from stdin, no file name of '-' allowed\n", 1,
             in_dir(std::string("abc\0-\0", 6)));
  expect_run({"--files0-from=nosuch", "sha256"}, "",
             w + "cannot open 'nosuch' for reading: No such file or directory\n", 1, in_dir());
  // A list that cannot be read, in wc's and du's words.
  expect_run({"--files0-from=folder", "sha256"}, "", w + "folder: read error: Is a directory\n",
             1, in_dir());
  // A name longer than a line the list reader would look through for its
  // end (256 MiB): reported, and the names after it still listed. (The
  // shell starts the program, so not under an emulator.)
  if (emulated()) return;
  auto r = run_program({"sh", "-c",
                        "{ printf 'abc\\0'; head -c 269484032 /dev/zero | tr '\\0' x; "
                        "printf '\\0a b\\0'; } | \"$0\" --files0-from=- sha256",
                        program_},
                       [&] {
                         run_options options = in_dir();
                         options.env["HASHRUN_MODULE_PATH"] = module_path_;
                         return options;
                       }());
  EXPECT_EQ(r.out, abc + "  abc\n" + abc + "  a b\n");
  EXPECT_EQ(r.err, w + "-:2: File name too long\n");
  EXPECT_EQ(r.status, 1);
}

// A FIFO the user names is read as sha256sum reads it: the open waits for
// the writer, which here opens only once the reader is there.
TEST_F(sum, named_fifo_waits_for_its_writer) {
  const std::string fifo = dir_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> ended = false;
  std::thread writer([&] {
    // A writer's open that does not wait succeeds only while a reader has
    // the FIFO open or is opening it.
    int fd;
    while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && !ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (fd >= 0) {
      EXPECT_EQ(write(fd, "hello\n", 6), 6);
      close(fd);
    }
  });
  auto r = run({"-j", "1", "sha256", "fifo", "abc"}, in_dir());
  ended = true;
  writer.join();
  EXPECT_EQ(r.out,
            "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03  fifo\n"
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// With -r the walk types each entry, and a worker opens it later: an entry
// replaced in between (here while the worker reads the walk's first file)
// is opened only if it is still the regular file the walk saw, the file a
// followed link led to included, and skipped as the walk skips one
// otherwise. A FIFO would make the read wait for a writer, a link to
// /dev/zero never end.
TEST_F(sum, walked_entry_replaced_before_it_is_read) {
  if (emulated()) GTEST_SKIP() << "the read shim is not loaded under the emulator";
  const std::string content = pseudo_random_bytes(2u << 20, 9);
  const std::string t = dir_.path() + "/t";
  const std::string sha = [&] {
    dir_.file("content", content);
    return first_word(run_program({"sha256sum", dir_.path() + "/content"}).out);
  }();
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string b_line = first_word(run_program({"sh", "-c", "printf b | sha256sum"}).out) +
                             "  t/b\n";
  struct replace_case {
    const char* name;
    std::string change;
    std::string out, err;
  };
  const replace_case cases[] = {
      {"file_by_a_fifo", "fifo:" + t + "/b", sha + "  t/a.changing\n" + abc + "  t/c\n",
       w + "t/b: not a regular file; skipped\n"},
      {"file_by_a_link", "link:" + t + "/b:../abc", sha + "  t/a.changing\n" + abc + "  t/c\n",
       w + "t/b: not a regular file; skipped\n"},
      {"followed_link_led_elsewhere", "link:" + t + "/c:../empty",
       sha + "  t/a.changing\n" + b_line, w + "t/c: not a regular file; skipped\n"},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(t);
    fs::create_directory(t);
    dir_.file("t/a.changing", content);
    dir_.file("t/b", "b");
    fs::create_symlink("../abc", t + "/c");
    run_options options = in_dir();
    options.env["LD_PRELOAD"] = shim_library();
    options.env["HASHRUN_TEST_CHANGE_AFTER"] = std::to_string(1u << 20);
    options.env["HASHRUN_TEST_CHANGE"] = c.change;
    expect_run({"-j", "1", "-r", "sha256", "t"}, c.out, c.err, 0, options);
  }
}

// Outcomes in the order of the arguments, whatever the number of jobs and
// whichever worker finishes first: large files first, then small ones.
TEST_F(sum, order_under_load) {
  std::vector<std::string> files;
  for (int i = 0; i < 200; ++i) {
    const std::string name = std::string("f").append(std::to_string(i));
    dir_.file(name, i < 6 ? std::string(4u << 20, 'a')
                          : pseudo_random_bytes(static_cast<std::size_t>(i) * 37 % 5000, i));
    files.push_back(name);
  }
  files.push_back("gone");
  std::vector<std::string> peer{"sha256sum"};
  peer.insert(peer.end(), files.begin(), files.end());
  auto expected = run_program(peer, in_dir());
  for (const char* jobs : {"1", "3", "16"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args{"-j", jobs, "sha256"};
    args.insert(args.end(), files.begin(), files.end());
    auto r = run(args, in_dir());
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, renamed(expected.err, "sha256sum", "hashrun-sum"));
    EXPECT_EQ(r.status, 1);
  }
}

// More jobs than the descriptor limit holds workers for: both companions
// start the workers that fit, at least one, and digest every file; they say
// so when -j asked for more, and nothing when the CPUs did.
TEST_F(sum, jobs_beyond_the_descriptor_limit) {
  if (emulated()) GTEST_SKIP() << "the emulator takes descriptors of its own";
  const std::string abc_line =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n";
  dir_.file("LIST", abc_line);
  struct limit_case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    const char* limit;
    std::string out;
    std::string said;  // the start of the message; empty: none
  };
  const limit_case cases[] = {
      {"sum_asked", program_, {"-j", "30", "sha256", "abc"}, "16", abc_line,
       w + "30 jobs need more open files than the limit allows; running "},
      // A limit that cuts the default count on a machine of 6 CPUs or more,
      // and leaves the C library and a sanitizer's runtime room for theirs.
      {"sum_default", program_, {"sha256", "abc", "abc"}, "16", abc_line + abc_line, ""},
      {"check_asked", hashrun_check_program(), {"-j", "30", "sha256", "LIST"}, "16", "abc: OK\n",
       "hashrun-check: 30 jobs need more open files than the limit allows; running "},
      {"check_default", hashrun_check_program(), {"sha256", "LIST"}, "16", "abc: OK\n", ""},
  };
  run_options options = in_dir();
  options.env["HASHRUN_MODULE_PATH"] = module_path_;
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{"sh", "-c", std::string("ulimit -n ") + c.limit +
                                                  " && exec \"$0\" \"$@\"",
                                  c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_program(argv, options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, 0) << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err, "");
      continue;
    }
    // How many fit depends on what the test's own process leaves open.
    if (!r.err.starts_with(c.said) || !r.err.ends_with("\n")) {
      ADD_FAILURE() << r.err;
      continue;
    }
    const long running = std::stol(r.err.substr(c.said.size()));
    EXPECT_GE(running, 1);
    EXPECT_LT(running, 16);
    EXPECT_EQ(r.err, c.said + std::to_string(running) + "\n");
  }
}

// -c is hashrun-check's checking: the same lines, diagnostics and status.
TEST_F(sum, check_is_hashrun_check) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  dir_.file("LIST", abc + "  abc\n" + std::string(64, '0') + "  abc\n" + abc + "  gone\njunk\n" +
                        abc + " *a b\n");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--quiet"}, {"--status"}, {"--warn"}, {"--strict"},
        {"--ignore-missing"}}) {
    SCOPED_TRACE(options.empty() ? "(none)" : options[0]);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"sha256", "LIST", "-"});
    std::vector<std::string> check{hashrun_check_program()};
    check.insert(check.end(), args.begin(), args.end());
    run_options options_in = in_dir("x\n");
    options_in.env["HASHRUN_MODULE_PATH"] = module_path_;
    auto expected = run_program(check, options_in);
    args.insert(args.begin(), "-c");
    auto r = run(args, in_dir("x\n"));
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, renamed(expected.err, "hashrun-check", "hashrun-sum"));
    EXPECT_EQ(r.status, expected.status);
  }
}

// With standard error on standard output's pipe (2>&1), a diagnostic comes
// between the lines written before it and after it, as sha256sum's do:
// standard output, written in large blocks to a pipe, is flushed first.
TEST_F(sum, diagnostics_in_order_with_output) {
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  dir_.file("LIST", abc + "  abc\n" + abc + "  gone\n" + abc + "  abc\n");
  run_options merged = in_dir();
  merged.stderr_to_stdout = true;
  merged.env["HASHRUN_MODULE_PATH"] = module_path_;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    expect_run({"-j", jobs, "sha256", "abc", "gone", "abc"},
               abc + "  abc\n" + w + "gone: No such file or directory\n" + abc + "  abc\n", "",
               1, merged);
    const auto r = run_program({hashrun_check_program(), "-j", jobs, "sha256", "LIST"}, merged);
    EXPECT_EQ(r.out,
              "abc: OK\nhashrun-check: gone: No such file or directory\ngone: FAILED open or "
              "read\nabc: OK\nhashrun-check: WARNING: 1 listed file could not be read\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

// --sfv writes what rhash --sfv writes after its comment lines, and
// hashrun-check reads it back; a line feed has no place in the form.
TEST_F(sum, sfv_lists) {
  const std::vector<std::string> files = {"abc", "a b", "x) = y", "empty", " blank"};
  if (on_path("rhash")) {
    std::vector<std::string> peer{"rhash", "--sfv", "--crc32c"};
    peer.insert(peer.end(), files.begin(), files.end());
    std::string expected, line;
    std::istringstream lines(run_program(peer, in_dir()).out);
    while (std::getline(lines, line))
      if (!line.starts_with(";")) expected += line + "\n";
    std::vector<std::string> args{"--sfv", "crc32c"};
    args.insert(args.end(), files.begin(), files.end());
    expect_run(args, expected, "", 0, in_dir());
  }
  std::vector<std::string> args{"--sfv", "crc32c"};
  args.insert(args.end(), files.begin(), files.end());
  dir_.file("SFV", "; made by hashrun-sum\n" + run(args, in_dir()).out);
  run_options options = in_dir();
  options.env["HASHRUN_MODULE_PATH"] = module_path_;
  auto r = run_program({hashrun_check_program(), "crc32c", "SFV"}, options);
  EXPECT_EQ(r.out, "abc: OK\na b: OK\nx) = y: OK\nempty: OK\n blank: OK\n");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_run({"--sfv", "crc32c", "new\nline", "abc"}, "abc 364B3FB7\n",
             w + "'new'$'\\n''line': a line feed cannot be written in an SFV line\n", 1, in_dir());
}

// Every name hashrun-sum writes, in every form, reads back through
// hashrun-check as the same entry: the file it named, OK. A name the form
// cannot carry is refused with a message and no line, never written as a
// line that reads back as another name or as a comment (an SFV line that
// begins with ';' or '#' would leave the file unchecked).
TEST_F(sum, every_written_line_reads_back_as_its_entry) {
  for (const char* name : {";notes", "#hash", "trailing ", "(paren)", "\\lead"}) dir_.file(name, "abc");
  const std::vector<std::string> names = {
      "abc",  "a b",    " blank", "*star",   "back\\slash", "new\nline", "cr\rx",
      "r\xC3\xA9sum\xC3\xA9", "x) = y", ";notes", "#hash", "trailing ", "(paren)", "\\lead"};
  // How hashrun-check names an entry in its outcome line.
  auto shown = [](const std::string& name) {
    if (name.find('\n') == std::string::npos) return name;
    std::string out = "\\";
    for (char c : name) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return out;
  };
  for (const char* form : {"--text", "--binary", "--tag", "--sfv"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> args{form, "crc32c"};
    args.insert(args.end(), names.begin(), names.end());
    auto made = run(args, in_dir());
    std::string expected_err, expected_out;
    for (const std::string& name : names) {
      const bool sfv = std::string(form) == "--sfv";
      if (sfv && name.find('\n') != std::string::npos)
        expected_err += w + "'new'$'\\n''line': a line feed cannot be written in an SFV line\n";
      else if (sfv && (name[0] == ';' || name[0] == '#'))
        expected_err += w + "'" + name + "': a name beginning with ';' or '#' cannot be written in an SFV line\n";
      else
        expected_out += shown(name) + ": OK\n";
    }
    EXPECT_EQ(made.err, expected_err);
    EXPECT_EQ(made.status, expected_err.empty() ? 0 : 1);
    dir_.file("LIST", made.out);
    run_options options = in_dir();
    options.env["HASHRUN_MODULE_PATH"] = module_path_;
    auto r = run_program({hashrun_check_program(), "--strict", "crc32c", "LIST"}, options);
    EXPECT_EQ(r.out, expected_out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The README's recipe for many machines, with local job slots: GNU
// parallel cuts the NUL-ended names into blocks, each host's hashrun-sum
// lists one, and --keep-order joins the parts in the order of the names.
TEST_F(sum, gnu_parallel_recipe) {
  if (!on_path("parallel")) GTEST_SKIP() << "GNU parallel is not installed";
  if (emulated()) GTEST_SKIP() << "parallel starts hashrun-sum itself, without the emulator";
  for (int i = 0; i < 60; ++i)
    fs::create_directories(dir_.path() + "/tree/d" + std::to_string(i % 7));
  for (int i = 0; i < 60; ++i)
    dir_.file("tree/d" + std::to_string(i % 7) + "/f" + std::to_string(i),
              pseudo_random_bytes(static_cast<std::size_t>(i) * 97, i));
  run_options options = in_dir();
  options.env["HASHRUN_MODULE_PATH"] = module_path_;
  const std::string names = "find tree -type f -print0 | ";
  auto one = run_program({"sh", "-c", names + "\"$0\" --files0-from=- sha256", program_}, options);
  ASSERT_EQ(one.status, 0) << one.err;
  auto shared = run_program(
      {"sh", "-c",
       names + "parallel --will-cite --pipe --recend '\\0' --block 300 --keep-order "
               "--sshlogin 3/: "
               "\"$0\" --files0-from=- sha256 > SUMS && cat SUMS",
       program_},
      options);
  EXPECT_EQ(shared.status, 0) << shared.err;
  EXPECT_EQ(shared.out, one.out);
  expect_run({"-c", "--quiet", "sha256", "SUMS"}, "", "", 0, in_dir());
}

// Bad input ends with a message, never a hang or a lost line: a path of
// 4000 bytes; standard output full, closed, or read by nobody.
TEST_F(sum, bad_input) {
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::string deep = "d";
  while (deep.size() < 3900) deep += "/" + std::string(200, 'd');
  fs::create_directories(dir_.path() + "/" + deep);
  dir_.file(deep + "/e", "");
  expect_run({"sha256", deep + "/e"}, empty + "  " + deep + "/e\n", "", 0, in_dir());
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    run_options full = in_dir();
    full.stdout_file = "/dev/full";
    expect_run({"-j", jobs, "sha256", "abc"}, "", w + "write error: No space left on device\n", 1,
               full);
    run_options closed = in_dir();
    closed.close_stdout = true;
    expect_run({"-j", jobs, "sha256", "abc"}, "", w + "write error: Bad file descriptor\n", 1,
               closed);
    // Nobody reads: ended by SIGPIPE at its first write, as sha256sum is.
    std::vector<std::string> many{"-j", jobs, "sha256"};
    for (int i = 0; i < 3000; ++i) many.push_back("abc");
    run_options gone = in_dir();
    gone.stdout_reader_gone = true;
    auto r = run(many, gone);
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    // A module that ends the empty message's text but leaves a later one's
    // without an end: no line for that file, and the others still listed.
    expect_run({"-j", jobs, "lateend", "empty", "abc", "empty"}, "0  empty\n0  empty\n",
               w + "abc: the module's digest text has no end within 4096 bytes\n", 1, in_dir());
  }
}

// Standard input named twice is one stream read once, in order, whatever
// the job count: the first "-" is what it holds, the second the empty
// message, as sha256sum lists them. Fed in pieces with pauses, so that two
// readers at once would each take a part of it.
TEST_F(sum, standard_input_is_read_once_in_order) {
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // SHA-256 of one million 'a' (FIPS 180-2, appendix B.3).
  const std::string million_a = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  for (const char* jobs : {"1", "2", "4"}) {
    SCOPED_TRACE(jobs);
    run_options options = in_dir(std::string(1000000, 'a'));
    options.input_piece = 50000;
    expect_run({"-j", jobs, "sha256", "-", "abc", "-"},
               million_a + "  -\n" + abc + "  abc\n" + empty + "  -\n",
               "", 0, options);
  }
}

// A file or folder that may not be read is reported as sha256sum reports a
// file, and the others are still listed. The user who may not read them
// runs a copy of the program and its module in a folder open to every
// user, as the build may lie under one that only its owner may enter.
TEST_F(sum, unreadable_file_and_folder) {
  const std::string secret = dir_.file("secret", "abc");
  ASSERT_EQ(chmod(secret.c_str(), 0), 0);
  fs::create_directories(dir_.path() + "/closed/inner");
  dir_.file("closed/inner/f", "abc");
  ASSERT_EQ(chmod((dir_.path() + "/closed/inner").c_str(), 0700), 0);
  std::string why;
  const auto prefix = restricted_user(dir_.path(), why);
  if (!prefix) GTEST_SKIP() << why;
  if (geteuid() != 0 && access(secret.c_str(), R_OK) == 0)
    GTEST_SKIP() << "this user may read files without read permission";
  const scratch_dir open_copy;
  const std::string program = open_copy.path() + "/bin/hashrun-sum";
  const std::string module = open_copy.path() + "/lib/hashrun/XSHA256.DLL";
  fs::create_directories(open_copy.path() + "/bin");
  fs::create_directories(open_copy.path() + "/lib/hashrun");
  fs::copy_file(program_, program);
  fs::copy_file(shipped_module_dir() + "/XSHA256.DLL", module);
  for (const std::string& folder : {open_copy.path(), open_copy.path() + "/bin",
                                    open_copy.path() + "/lib", open_copy.path() + "/lib/hashrun"})
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(chmod(module.c_str(), 0644), 0);
  run_options options = in_dir();
  options.env["HASHRUN_MODULE_PATH"] = std::nullopt;  // the copy's own module
  auto as_user = [&](std::vector<std::string> args) {
    args.insert(args.begin(), prefix->begin(), prefix->end());
    return run_program(args, options);
  };
  const auto probe = as_user({program, "sha256", "abc"});
  if (probe.status != 0)
    GTEST_SKIP() << "this user cannot run the program from " << open_copy.path()
                 << " in " << dir_.path() << " (a folder above them closed?): " << probe.err;
  const auto theirs = as_user({"sha256sum", "secret", "abc"});
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const auto ours = as_user({program, "-j", jobs, "sha256", "secret", "abc"});
    EXPECT_EQ(ours.out, theirs.out);
    EXPECT_EQ(ours.err, renamed(theirs.err, "sha256sum", "hashrun-sum"));
    EXPECT_EQ(ours.status, theirs.status);
    const auto walked = as_user({program, "-j", jobs, "-r", "sha256", "closed", "abc"});
    EXPECT_EQ(walked.out, theirs.out);
    EXPECT_EQ(walked.err, w + "closed/inner: Permission denied\n");
    EXPECT_EQ(walked.status, 1);
  }
}

// A file cut short while it is read gives the digest of what was read, or
// an error, never a crash or a lost line for the files after it.
TEST_F(sum, file_that_shrinks_while_read) {
  const std::string abc_line =
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc\n";
  const std::string shrinking = dir_.file("shrinking", pseudo_random_bytes(64 << 20, 5));
  std::thread cut([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    truncate(shrinking.c_str(), 1000);
  });
  auto r = run({"-j", "1", "sha256", "shrinking", "abc"}, in_dir());
  cut.join();
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
  EXPECT_TRUE(r.out.ends_with(abc_line)) << r.out;
  const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
  EXPECT_EQ(lines + (r.err.empty() ? 0 : 1), 2) << r.out << r.err;
}

// Out of memory, the program says so in its own words and exits 1, as the
// coreutils tools do, instead of aborting on an uncaught std::bad_alloc.
// The limit is the address space in which a run over one file just works,
// and 1 MiB more: too little for the names of a folder of 20,000 long
// names, which the walk holds to sort them.
TEST_F(sum, memory_exhausted_is_reported) {
#ifdef HASHRUN_SANITIZED
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  if (emulated()) GTEST_SKIP() << "the emulator's own memory counts against the limit";
  fs::create_directory(dir_.path() + "/many");
  for (int i = 0; i < 20000; ++i) {
    const std::string name =
        dir_.path() + "/many/" + std::to_string(100000 + i) + std::string(234, 'n');
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  auto limited = [&](rlim_t limit, std::vector<std::string> args) {
    args.insert(args.begin(), program_);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir_.path() + "/out", err = dir_.path() + "/err";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0) _exit(126);
      setenv("HASHRUN_MODULE_PATH", module_path_.c_str(), 1);
      const rlimit l{limit, limit};
      if (setrlimit(RLIMIT_AS, &l) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto slurp = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    return run_result{slurp(out), slurp(err),
                      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
  };
  constexpr rlim_t mib = 1 << 20;
  rlim_t enough = 0;
  for (rlim_t limit = 2 * mib; limit <= 512 * mib && enough == 0; limit += mib)
    if (limited(limit, {"-j", "1", "md5", "abc"}).status == 0) enough = limit;
  ASSERT_NE(enough, 0u) << "no limit up to 512 MiB lets a run over one file work";
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const run_result r = limited(enough + mib, {"-j", jobs, "-r", "md5", "many"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, w + "memory exhausted\n");
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
