// The program under hostile or odd input: strange method names, file
// arguments that are not plain files, files that change while they are read,
// and standard streams that are closed or lead nowhere. Each run must end with
// the exact report and exit status, print nothing on standard output after a
// failure, and never crash. In the asan build every run also has to pass the
// sanitizers, whose reports would show up on standard error.
#include "support/command_line.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string abc_md5 = "900150983CD24FB0D6963F7D28E17F72";
const std::string abc_md5_lower = "900150983cd24fb0d6963f7d28e17f72";
const std::string empty_md5 = "D41D8CD98F00B204E9800998ECF8427E";
const std::string big(100 * 1024, 'a');  // an argument of 100 KB

class bad_input : public command_line_test {
 protected:
  void SetUp() override {
    module_path_ = modules_.path();
    files_["{abc}"] = dir_.file("abc", "abc");
    files_["{odd}"] = dir_.file("name with  blanks\nand a line end", "abc");
    files_["{odd-escaped}"] = dir_.path() + "/name with  blanks\\nand a line end";
    files_["{cr}"] = dir_.file("back\\slash\rreturn", "abc");
    files_["{cr-escaped}"] = dir_.path() + "/back\\\\slash\\rreturn";
    files_["{backslash}"] = dir_.file("back\\slash", "abc");
    files_["{dangling}"] = dir_.path() + "/dangling";
    fs::create_symlink(dir_.path() + "/nothing-here", files_["{dangling}"]);
    files_["{loop}"] = dir_.path() + "/loop";
    fs::create_symlink(files_["{loop}"], files_["{loop}"]);
    files_["{mods}"] = modules_.path();
    // Modules planted where only a faulty module search would find them:
    // the method names "/" and "../x" would lead there if the program joined
    // a name holding '/' to a folder of the module path.
    const std::string md5 = shipped_module_dir() + "/XMD5.DLL";
    fs::create_directory(modules_.path() + "/X");
    fs::copy_file(md5, modules_.path() + "/X/.DLL");
    fs::create_directory(modules_.path() + "/X..");
    fs::copy_file(md5, modules_.path() + "/X../X.DLL");
    // A true module under a name of the longest form, "X" and 7 characters.
    fs::copy_file(md5, modules_.path() + "/XLONGNAM.DLL");
    // And one whose name holds the two ends of the letters upper-cased.
    fs::copy_file(md5, modules_.path() + "/XAZ.DLL");
  }

  // The digest line hashrun gives for `content` in a plain file: the
  // reference for runs whose input reached the program some other way.
  std::string md5_of(const std::string& content) const {
    auto r = run_program({hashrun_program(), "md5", dir_.file("reference", content)});
    EXPECT_EQ(r.status, 0) << r.err;
    return first_word(r.out);
  }

  scratch_dir modules_;
};

const command_case argument_cases[] = {
    // Method names. Only ASCII a to z are upper-cased and the name is cut
    // after 7 bytes, whatever those bytes are.
    {"method_empty", {"", "{abc}"}, "", "X.DLL No such file or directory\n", 2},
    {"method_slash", {"/", "{abc}"}, "", "X/.DLL No such file or directory\n", 2},
    {"method_parent_folder", {"../x", "{abc}"}, "", "X../X.DLL No such file or directory\n", 2},
    {"method_longer_than_seven_characters", {"LongNamedMethod", "{abc}"},
     abc_md5 + " {abc}\n", "", 0},
    {"method_letters_a_and_z", {"az", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
    {"method_utf8_letters", {"m\xC3\xA9thode", "{abc}"}, "",
     "XM\xC3\xA9THOD.DLL No such file or directory\n", 2},
    {"method_cut_inside_a_utf8_letter", {"abcdef\xC3\xA9", "{abc}"}, "",
     "XABCDEF\xC3.DLL No such file or directory\n", 2},
    {"method_byte_ff", {"\xFF", "{abc}"}, "", "X\xFF.DLL No such file or directory\n", 2},
    {"method_of_100_kb", {big, "{abc}"}, "", "XAAAAAAA.DLL No such file or directory\n", 2},
    {"case_option_of_100_kb", {big, "md5", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
    // File arguments.
    {"file_empty", {"md5", ""}, "", " No such file or directory\n", ENOENT},
    {"file_name_of_100_kb", {"md5", big}, "", big + " File name too long\n", ENAMETOOLONG},
    {"file_dev_null", {"md5", "/dev/null"}, empty_md5 + " /dev/null\n", "", 0},
    {"file_dangling_symlink", {"md5", "{dangling}"}, "",
     "{dangling} No such file or directory\n", ENOENT},
    {"file_symlink_loop", {"md5", "{loop}"}, "", "{loop} Too many levels of symbolic links\n",
     ELOOP},
    {"file_below_a_plain_file", {"md5", "{abc}/x"}, "", "{abc}/x Not a directory\n", ENOTDIR},
    {"file_name_with_blanks_and_a_line_end", {"md5", "{odd}"}, "\\" + abc_md5 + " {odd-escaped}\n",
     "", 0},
    {"file_name_with_a_carriage_return_and_a_backslash", {"case", "md5", "{cr}"},
     "\\" + abc_md5_lower + " {cr-escaped}\n", "", 0},
    {"file_name_with_a_backslash_alone_is_written_as_given", {"md5", "{backslash}"},
     abc_md5 + " {backslash}\n", "", 0},
    {"error_report_keeps_the_file_name_as_given", {"md5", "{odd}.missing"}, "",
     "{odd}.missing No such file or directory\n", ENOENT},
};

TEST_F(bad_input, arguments) {
  expect_cases(argument_cases);
}

// A name with line ends must not forge a second line in a checksum list:
// each line is read back by coreutils' checker as the one file it names.
// The last name holds a whole forged line, which would report "abc: OK".
TEST_F(bad_input, checkers_read_names_with_line_ends_back_as_one_file) {
  const std::string names[] = {"line\nfeed", "carriage\rreturn", "back\\slash\nand feed",
                               "forged\n" + abc_md5 + " abc"};
  run_options here;
  here.working_dir = dir_.path();
  const std::pair<const char*, const char*> methods[] = {{"md5", "md5sum"},
                                                         {"sha256", "sha256sum"}};
  for (auto [method, checker] : methods) {
    SCOPED_TRACE(method);
    if (!on_path(checker)) GTEST_SKIP() << checker << " is not installed";
    std::string list;
    for (const auto& name : names) {
      dir_.file(name, "not abc: " + name);
      auto r = run({method, name}, here);
      ASSERT_EQ(r.status, 0) << r.err;
      list += r.out;
    }
    auto check = run_program({checker, "-c", dir_.file("list", list)}, here);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    // One verdict per file, every one OK.
    std::size_t lines = 0, ok = 0;
    for (std::size_t at = 0; (at = check.out.find('\n', at)) != std::string::npos; ++at, ++lines)
      if (check.out.compare(at - 4, 4, ": OK") == 0) ++ok;
    EXPECT_EQ(lines, std::size(names)) << check.out;
    EXPECT_EQ(ok, std::size(names)) << check.out;
  }
}

struct stream_case {
  const char* name;
  run_options options;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST_F(bad_input, standard_streams) {
  run_options no_stdin;
  no_stdin.close_stdin = true;
  run_options no_stdin_stdout = no_stdin;
  no_stdin_stdout.close_stdout = true;
  run_options none = no_stdin_stdout;
  none.close_stderr = true;
  run_options no_stdout;
  no_stdout.close_stdout = true;
  run_options no_stderr;
  no_stderr.close_stderr = true;
  run_options reader_gone;
  reader_gone.stdout_reader_gone = true;
  reader_gone.ignore_sigpipe = true;
  run_options reader_gone_default = reader_gone;
  reader_gone_default.ignore_sigpipe = false;

  const stream_case cases[] = {
      // The opened file takes the lowest free descriptor, here 0 (and 1):
      // it must still be read as the named file, not taken for "no handle".
      {"stdin_closed_named_file", no_stdin, {"md5", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
      {"stdin_stdout_closed_named_file", no_stdin_stdout, {"md5", "{abc}"}, "",
       "stdout Bad file descriptor\n", EBADF},
      {"all_three_closed", none, {"md5", "{abc}"}, "", "", EBADF},
      {"stdout_closed_usage", no_stdout, {"md5"}, "", "", 1},
      {"stdout_closed_missing_file", no_stdout, {"md5", "{abc}.missing"}, "",
       "{abc}.missing No such file or directory\n", ENOENT},
      {"stderr_closed_missing_file", no_stderr, {"md5", "{abc}.missing"}, "", "", ENOENT},
      {"stderr_closed_unknown_method", no_stderr, {"nosuch", "{abc}"}, "", "", 2},
      {"stdout_reader_gone_sigpipe_ignored", reader_gone, {"md5", "{abc}"}, "",
       "stdout Broken pipe\n", EPIPE},
      // As for any filter: the write raises SIGPIPE, which ends the process.
      {"stdout_reader_gone_sigpipe_default", reader_gone_default, {"md5", "{abc}"}, "", "",
       128 + SIGPIPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(c.args, c.out, c.err, c.status, c.options);
  }
}

// Writes `pieces` of `content` into the FIFO at `path` once a reader has
// opened it, pausing between pieces, then closes it. Gives up after half a
// minute without a reader (a program that never opens it has failed anyway).
std::thread fifo_writer(const std::string& path, const std::string& content, std::size_t pieces) {
  return std::thread([path, content, pieces] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 30000; ++tries) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO until the reader is there
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, 0);
    std::size_t piece = content.size() / pieces + 1;
    for (std::size_t at = 0; at < content.size(); at += piece) {
      std::size_t n = std::min(piece, content.size() - at);
      if (write(fd, content.data() + at, n) != static_cast<ssize_t>(n)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    close(fd);
  });
}

TEST_F(bad_input, fifo_is_read_to_its_end_in_full_blocks) {
  const std::string fifo = dir_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string content = pseudo_random_bytes(10000, 21);
  const std::string expected = md5_of(content);

  auto writer = fifo_writer(fifo, content, 7);
  auto r = run({"md5", fifo});
  writer.join();
  EXPECT_EQ(r.out, expected + " " + fifo + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // The short pieces from the pipe are gathered into full read blocks.
  run_options test_modules;
  test_modules.env["HASHRUN_MODULE_PATH"] = test_module_dir();
  writer = fifo_writer(fifo, content, 7);
  auto calls = run_program({hashrun_program(), "record", fifo}, test_modules);
  writer.join();
  EXPECT_EQ(calls.out, "I U4096 U4096 U1808 R " + fifo + "\n");

  writer = fifo_writer(fifo, "", 1);
  r = run({"md5", fifo});
  writer.join();
  EXPECT_EQ(r.out, empty_md5 + " " + fifo + "\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(bad_input, file_without_read_permission) {
  const std::string file = dir_.file("secret", "abc");
  const std::string readable = dir_.file("open", "abc");
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  std::string why;
  const auto prefix = restricted_user(dir_.path(), why);
  if (!prefix) GTEST_SKIP() << why;
  auto probe_args = *prefix;
  probe_args.insert(probe_args.end(), {hashrun_program(), "md5", readable});
  auto probe = run_program(probe_args);
  if (probe.status != 0)
    GTEST_SKIP() << "the program or its module cannot be run by this user here: " << probe.err;
  if (geteuid() != 0 && access(file.c_str(), R_OK) == 0)
    GTEST_SKIP() << "this user may read files without read permission";
  auto args = *prefix;
  args.insert(args.end(), {hashrun_program(), "md5", file});
  auto r = run_program(args);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, file + " Permission denied\n");
  EXPECT_EQ(r.status, EACCES);
}

// A module file that exists but may not be read is refused for that, not
// taken for a file of the wrong format.
TEST_F(bad_input, module_without_read_permission) {
  const std::string folder = dir_.path() + "/closed";
  fs::create_directory(folder);
  fs::copy_file(shipped_module_dir() + "/XMD5.DLL", folder + "/XMD5.DLL");
  std::string why;
  const auto prefix = restricted_user(dir_.path(), why);
  if (!prefix) GTEST_SKIP() << why;
  run_options options;
  options.env["HASHRUN_MODULE_PATH"] = folder;
  auto args = *prefix;
  args.insert(args.end(), {hashrun_program(), "md5", files_["{abc}"]});
  auto probe = run_program(args, options);
  if (probe.status != 0)
    GTEST_SKIP() << "the program or its module cannot be run by this user here: " << probe.err;
  // Another owner's 0600 for nobody; for an ordinary user, who owns the
  // file, no permission at all.
  ASSERT_EQ(chmod((folder + "/XMD5.DLL").c_str(), geteuid() == 0 ? 0600 : 0), 0);
  if (geteuid() != 0 && access((folder + "/XMD5.DLL").c_str(), R_OK) == 0)
    GTEST_SKIP() << "this user may read files without read permission";
  auto r = run_program(args, options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "XMD5.DLL Permission denied\n");
  EXPECT_EQ(r.status, 2);
}

struct change_case {
  const char* name;
  std::size_t after;   // bytes delivered before the change
  const char* change;  // HASHRUN_TEST_CHANGE
  std::size_t digested;  // bytes of the original content the digest must cover
};

// A file that changes while it is read is digested as it was read: every
// byte delivered goes to the digest, and the first read at or past the new
// end ends the message. The result is then the digest of exactly the bytes
// that were read, a prefix of the original content, and the run succeeds, as
// it would had the change come a moment later or earlier. A removed file
// stays readable through its open handle and is digested whole.
//
// The sizes are whole MiB so that the change falls between two reads of the
// kernel whatever size the platform reads ahead in (up to 1 MiB).
TEST_F(bad_input, file_changed_while_it_is_read) {
  constexpr std::size_t mib = 1 << 20;
  const std::string content = pseudo_random_bytes(3 * mib, 5);
  const change_case cases[] = {
      {"truncated_behind_the_read_position", 2 * mib, "truncate:1048576", 2 * mib},
      {"truncated_ahead_of_the_read_position", 2 * mib, "truncate:2621440", 2 * mib + mib / 2},
      {"truncated_to_nothing_before_the_first_read", 0, "truncate:0", 0},
      {"removed", 2 * mib, "remove", 3 * mib},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.file("input.changing", content);
    run_options options;
    options.env["LD_PRELOAD"] = shim_library();
    options.env["HASHRUN_TEST_CHANGE_AFTER"] = std::to_string(c.after);
    options.env["HASHRUN_TEST_CHANGE"] = c.change;
    auto r = run({"md5", file}, options);
    EXPECT_EQ(r.out, md5_of(content.substr(0, c.digested)) + " " + file + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace
