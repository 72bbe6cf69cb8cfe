// Several methods from one read, seen from outside: hashrun-sum with a
// comma-separated list of methods writes what the single-method runs write,
// each file's lines of every method before the next file's (--tag), or each
// method's lines to a file of its own (--output); each file is read once;
// and hashrun-check checks a list of several methods' lines.
#include "support/command_line.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string w = "hashrun-sum: ";
const std::string try_help = "Try 'hashrun-sum --help' for more information.\n";
const std::vector<std::string> methods = {"md5", "sha256", "blake3"};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` cut after each `end`.
std::vector<std::string> records(const std::string& text, char end) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t next; (next = text.find(end, at)) != std::string::npos; at = next + 1)
    out.push_back(text.substr(at, next + 1 - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

class several_methods : public command_line_test {
 protected:
  void SetUp() override {
    program_ = hashrun_sum_program();
    // Names that the lines escape, and a file of many read blocks.
    for (const char* name : {"abc", "a b", "back\\slash", "new\nline"}) dir_.file(name, "abc");
    dir_.file("empty", "");
    dir_.file("big", pseudo_random_bytes(300000, 5));
    fs::create_directories(dir_.path() + "/t/inner");
    dir_.file("t/one", "one");
    dir_.file("t/inner/two", pseudo_random_bytes(70000, 6));
    dir_.file("names", std::string("abc\0big\0t/one\0", 14));
  }
  run_options in_dir(std::string input = {}) const {
    run_options options;
    options.working_dir = dir_.path();
    options.input = std::move(input);
    return options;
  }
  // The run of `args` with `method` put before `files`.
  run_result run_with(const std::vector<std::string>& args, const std::string& method,
                      const std::vector<std::string>& files, const run_options& options) const {
    std::vector<std::string> all = args;
    all.push_back(method);
    all.insert(all.end(), files.begin(), files.end());
    return run(all, options);
  }
  std::string joined() const {
    std::string list;
    for (const std::string& m : methods) list += (list.empty() ? "" : ",") + m;
    return list;
  }
};

// Each file's BSD lines of every method, in the order the methods are
// given, then the next file's: the single-method runs' lines, one file's of
// each in turn, for every form that goes with --tag and the ways of naming
// the files, whatever the number of jobs.
TEST_F(several_methods, tagged_lines_are_the_single_runs_lines_file_by_file) {
  const std::vector<std::string> files = {"abc", "a b", "back\\slash", "new\nline", "empty", "big"};
  struct form {
    std::vector<std::string> options;
    std::vector<std::string> files;
  };
  const form forms[] = {
      {{"--tag"}, files},
      {{"--tag", "-z"}, files},
      {{"--tag", "--base64"}, files},
      {{"--tag", "-r"}, {"t", "abc"}},
      {{"--tag", "--files0-from=names"}, {}},
  };
  for (const form& f : forms) {
    const char end = f.options.size() > 1 && f.options[1] == "-z" ? '\0' : '\n';
    std::vector<std::vector<std::string>> single;
    for (const std::string& m : methods) {
      const auto r = run_with(f.options, m, f.files, in_dir());
      ASSERT_EQ(r.status, 0) << m << ": " << r.err;
      single.push_back(records(r.out, end));
    }
    std::string expected;
    for (std::size_t line = 0; line < single[0].size(); ++line)
      for (const auto& lines : single) expected += lines.at(line);
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(f.options.back() + " -j " + jobs);
      std::vector<std::string> args = {"-j", jobs};
      args.insert(args.end(), f.options.begin(), f.options.end());
      const auto r = run_with(args, joined(), f.files, in_dir());
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      // The same list given to -a.
      args.push_back("-a");
      const auto by_option = run_with(args, joined(), f.files, in_dir());
      EXPECT_EQ(by_option.out, expected);
    }
  }
}

// With --output for each method, each method's lines go to its file alone,
// byte for byte what the single-method run writes, in every form, standard
// output staying empty.
TEST_F(several_methods, output_files_are_the_single_runs_output) {
  const std::vector<std::string> files = {"abc", "a b", "back\\slash", "new\nline", "empty", "big"};
  struct form {
    std::vector<std::string> options;
    std::vector<std::string> methods;
    std::vector<std::string> files;
  };
  const std::vector<std::string> two = {"md5", "sha256"};
  const form forms[] = {
      {{}, two, files},
      {{"-b"}, two, files},
      {{"-z"}, two, files},
      {{"--base64"}, two, files},
      {{"--no-names"}, two, files},
      {{"--tag"}, two, files},
      {{"-r"}, two, {"t", "abc"}},
      {{"--files0-from=names"}, two, {}},
      {{"--sfv"}, {"crc32", "crc32c"}, {"abc", "a b", "empty", "big"}},
      {{"--raw"}, two, {"big"}},
  };
  for (const form& f : forms) {
    SCOPED_TRACE(f.options.empty() ? "gnu" : f.options[0]);
    std::vector<std::string> expected;
    for (const std::string& m : f.methods) {
      const auto r = run_with(f.options, m, f.files, in_dir());
      ASSERT_EQ(r.status, 0) << m << ": " << r.err;
      expected.push_back(r.out);
    }
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(jobs);
      std::vector<std::string> args = {"-j", jobs};
      args.insert(args.end(), f.options.begin(), f.options.end());
      for (const std::string& m : f.methods) args.push_back("--output=" + m + ":" + m + ".list");
      const auto r = run_with(args, f.methods[0] + "," + f.methods[1], f.files, in_dir());
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      for (std::size_t i = 0; i < f.methods.size(); ++i)
        EXPECT_EQ(read_file(dir_.path() + "/" + f.methods[i] + ".list"), expected[i])
            << f.methods[i];
    }
  }
  // One method may go to standard output ("-"), the others to files.
  const auto single_md5 = run_with({}, "md5", {"abc", "big"}, in_dir());
  const auto single_sha256 = run_with({}, "sha256", {"abc", "big"}, in_dir());
  const auto r = run_with({"--output=sha256:-", "--output=md5:M"}, "md5,sha256", {"abc", "big"},
                          in_dir());
  EXPECT_EQ(r.out, single_sha256.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_.path() + "/M"), single_md5.out);
}

// Each file is read once for all the methods: a FIFO whose writer sends its
// content once, and standard input, would give a second read nothing (the
// empty message's digests). A second open of the FIFO finds a writer that
// closes at once, so that a faulty build ends rather than waits.
TEST_F(several_methods, each_file_is_read_once) {
  const std::string content = pseudo_random_bytes(200000, 7);
  const scratch_dir plain;
  plain.file("fifo", content);
  plain.file("-", content);
  run_options in_plain;
  in_plain.working_dir = plain.path();
  std::string expected_fifo, expected_input;
  for (const std::string& m : methods) {
    expected_fifo += run_with({"--tag"}, m, {"fifo"}, in_plain).out;
    expected_input += run_with({"--tag"}, m, {"./-"}, in_plain).out;
  }
  // "./-" is written "./-"; standard input's line says "-".
  for (std::size_t at; (at = expected_input.find("(./-)")) != std::string::npos;)
    expected_input.replace(at, 5, "(-)");

  const std::string fifo = dir_.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    std::atomic<bool> ended = false;
    std::thread writer([&] {
      bool written = false;
      while (!ended) {
        // A writer's open that does not wait succeeds only while a reader
        // has the FIFO open or is opening it.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        if (!written) {
          (void)fcntl(fd, F_SETFL, 0);
          std::size_t at = 0;
          while (at < content.size()) {
            const ssize_t n = write(fd, content.data() + at, content.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
          }
          written = true;
        }
        close(fd);
      }
    });
    const auto r = run({"-j", jobs, "--tag", joined(), "fifo"}, in_dir());
    ended = true;
    writer.join();
    EXPECT_EQ(r.out, expected_fifo);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    run_options piecewise = in_dir(content);
    piecewise.input_piece = 30000;
    expect_run({"-j", jobs, "--tag", joined(), "-"}, expected_input, "", 0, piecewise);
  }
}

// A module that cannot be bound ends the run before any line, as for one
// method, and before any --output file is emptied.
TEST_F(several_methods, a_module_that_fails_to_load) {
  dir_.file("M", "the old list\n");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    expect_run({"-j", jobs, "--tag", "md5,noupd,sha256", "abc", "big"}, "",
               "XNOUPD.DLL Function not implemented\n", 2, in_dir());
    expect_run({"-j", jobs, "--output=md5:M", "--output=noupd:N", "md5,noupd", "abc"}, "",
               "XNOUPD.DLL Function not implemented\n", 2, in_dir());
    EXPECT_EQ(read_file(dir_.path() + "/M"), "the old list\n");
    EXPECT_FALSE(fs::exists(dir_.path() + "/N"));
  }
}

// A file that cannot be read is reported once, not once for each method;
// the other files' lines are all there.
TEST_F(several_methods, an_unreadable_file_among_many) {
  const std::string errors = w + "gone: No such file or directory\n" + w + "t: Is a directory\n";
  const auto md5 = run_with({"--tag"}, "md5", {"abc", "big"}, in_dir());
  const auto sha256 = run_with({"--tag"}, "sha256", {"abc", "big"}, in_dir());
  const auto md5_lines = records(md5.out, '\n'), sha256_lines = records(sha256.out, '\n');
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    expect_run({"-j", jobs, "--tag", "md5,sha256", "abc", "gone", "t", "big"},
               md5_lines[0] + sha256_lines[0] + md5_lines[1] + sha256_lines[1], errors, 1,
               in_dir());
    expect_run({"-j", jobs, "--tag", "--output=md5:M", "--output=sha256:S", "md5,sha256", "abc",
                "gone", "t", "big"},
               "", errors, 1, in_dir());
    EXPECT_EQ(read_file(dir_.path() + "/M"), md5.out);
    EXPECT_EQ(read_file(dir_.path() + "/S"), sha256.out);
  }
  // A file on which one method's module ends its worker, each time: the
  // file is reported once, after its second try, the others listed.
  dir_.file("crash", "CRASH now");
  const auto r = run({"-j", "2", "--tag", "crash,md5", "abc", "crash", "big"}, in_dir());
  EXPECT_EQ(r.err, w + "crash: Input/output error\n");
  EXPECT_EQ(r.status, 1);
  const auto lines = records(r.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[1], md5_lines[0]);
  EXPECT_EQ(lines[3], md5_lines[1]);
}

// An --output file that cannot be made ends the run before any line; one
// whose writes fail is reported by name, and the status is 1.
TEST_F(several_methods, output_file_failures) {
  expect_run({"--tag", "--output=md5:no/such/M", "--output=sha256:-", "md5,sha256", "abc"}, "",
             w + "no/such/M: No such file or directory\n", 2, in_dir());
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const auto sha256 = run({"sha256", "abc"}, in_dir());
  expect_run({"--output=md5:/dev/full", "--output=sha256:-", "md5,sha256", "abc"}, sha256.out,
             w + "/dev/full: write error: No space left on device\n", 1, in_dir());
}

// The lists of methods and --output options that cannot be run; none of
// them writes a file.
TEST_F(several_methods, usage_errors) {
  const command_case cases[] = {
      {"untagged_lines", {"md5,sha256", "abc"}, "",
       w + "several methods need --tag, whose lines name their method, or an --output for each\n" +
           try_help,
       2},
      {"sfv_without_outputs", {"--sfv", "crc32,crc32c", "abc"}, "",
       w + "several methods need --tag, whose lines name their method, or an --output for each\n" +
           try_help,
       2},
      {"no_names_without_outputs", {"--no-names", "md5,sha256", "abc"}, "",
       w + "several methods need --tag, whose lines name their method, or an --output for each\n" +
           try_help,
       2},
      {"sfv_of_a_method_without_it",
       {"--sfv", "--output=crc32:X", "--output=md5:Y", "crc32,md5", "abc"}, "",
       w + "the --sfv option is meaningful only for the methods with an SFV form: crc32, crc32c\n" +
           try_help,
       2},
      {"method_twice", {"--tag", "md5,sha256,MD5", "abc"}, "",
       w + "the method 'MD5' is given twice\n" + try_help, 2},
      {"two_names_of_one_module", {"--tag", "ripemd160,RIPEMD1", "abc"}, "",
       w + "the methods 'ripemd160' and 'RIPEMD1' share the module XRIPEMD1.DLL\n" + try_help, 2},
      {"empty_method", {"--tag", "md5,", "abc"}, "",
       w + "an empty method in the list 'md5,'\n" + try_help, 2},
      {"auto_among_methods", {"--tag", "-a", "auto,md5", "abc"}, "",
       w + "auto cannot be one of several methods\n" + try_help, 2},
      {"unknown_method", {"--tag", "md5,nosuch", "abc"}, "",
       w + "unknown method 'nosuch'; the methods are listed by --list-methods\n", 2},
      {"output_of_another_method", {"--output=sha1:X", "--output=md5:Y", "md5", "abc"}, "",
       w + "--output: 'sha1' is not one of the methods given\n" + try_help, 2},
      {"method_without_output", {"--output=md5:X", "md5,sha256", "abc"}, "",
       w + "--output: no file for 'sha256'; with --output, each method needs one\n" + try_help, 2},
      {"two_outputs_of_a_method", {"--output=md5:X", "--output=md5:Y", "md5", "abc"}, "",
       w + "--output: two files for 'md5'\n" + try_help, 2},
      {"two_methods_to_one_file", {"--output=md5:X", "--output=sha256:X", "md5,sha256", "abc"},
       "", w + "--output: two methods' lines to 'X'\n" + try_help, 2},
      {"output_not_method_and_file", {"--output=md5", "md5", "abc"}, "",
       w + "--output: 'md5' is not METHOD:FILE\n" + try_help, 2},
      {"output_when_checking", {"-c", "--output=md5:X", "md5", "abc"}, "",
       w + "the --output option is meaningless when verifying checksums\n" + try_help, 2},
      {"expect_of_several", {"--expect=900150983cd24fb0d6963f7d28e17f72", "md5,sha256", "abc"}, "",
       w + "the --expect option takes one method\n" + try_help, 2},
      {"expect_to_output", {"--expect=900150983cd24fb0d6963f7d28e17f72", "--output=md5:X", "md5",
                            "abc"},
       "", w + "the --expect and --output options are exclusive\n" + try_help, 2},
  };
  for (command_case c : cases) {
    c.options = in_dir();
    expect_cases(std::span(&c, 1));
  }
  for (const char* name : {"X", "Y"}) EXPECT_FALSE(fs::exists(dir_.path() + "/" + name)) << name;
}

// hashrun-check reads a BSD list of several methods' lines: with -a auto
// each line with its own method; with a list of methods the lines of those
// methods, another method's line being no line of the list, as for one
// method.
TEST_F(several_methods, check_a_list_of_several_methods) {
  const auto made = run({"--tag", "md5,sha256", "abc", "big"}, in_dir());
  ASSERT_EQ(made.status, 0) << made.err;
  const auto sha1 = run({"--tag", "sha1", "abc"}, in_dir());
  // A wrong MD5 of "empty": the line is checked with MD5.
  dir_.file("L", made.out + sha1.out + "MD5 (empty) = 900150983cd24fb0d6963f7d28e17f72\n");
  program_ = hashrun_check_program();
  const std::string c = "hashrun-check: ";
  const std::string checked = "abc: OK\nabc: OK\nbig: OK\nbig: OK\n";
  const std::string check_help = "Try 'hashrun-check --help' for more information.\n";
  const command_case cases[] = {
      {"auto", {"-a", "auto", "L"}, checked + "abc: OK\nempty: FAILED\n",
       c + "WARNING: 1 computed checksum did NOT match\n", 1},
      {"list_of_methods", {"-w", "-a", "sha256,md5", "L"}, checked + "empty: FAILED\n",
       c + "L: 5: improperly formatted checksum line\n" + c +
           "WARNING: 1 line is improperly formatted\n" + c +
           "WARNING: 1 computed checksum did NOT match\n",
       1},
      {"list_as_operand", {"--quiet", "md5,sha256", "L"}, "empty: FAILED\n",
       c + "WARNING: 1 line is improperly formatted\n" + c +
           "WARNING: 1 computed checksum did NOT match\n",
       1},
      {"a_module_that_fails_to_load", {"-a", "md5,noupd", "L"}, "",
       "XNOUPD.DLL Function not implemented\n", 2},
      {"audit_of_several", {"--audit", "md5,sha256", "L"}, "",
       c + "the --audit option takes one method\n" + check_help, 2},
  };
  for (command_case k : cases) {
    k.options = in_dir();
    expect_cases(std::span(&k, 1));
  }
}

}  // namespace
