// The program seen from outside: exact standard output, standard error and
// exit status for each kind of command line, input and failure.
#include "support/command_line.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <link.h>
#include <sstream>
#include <sys/stat.h>
#include <tuple>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

const std::string abc_md5 = "900150983CD24FB0D6963F7D28E17F72";
const std::string abc_md5_lower = "900150983cd24fb0d6963f7d28e17f72";

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class cli : public command_line_test {
 protected:
  void SetUp() override {
    files_["{abc}"] = dir_.file("abc", "abc");
    files_["{empty}"] = dir_.file("empty", "");
    files_["{5000}"] = dir_.file("five-thousand", std::string(5000, 'x'));
    files_["{8192}"] = dir_.file("eight-k", std::string(8192, 'y'));
    // A multiple of every read size the program might use, and one byte more.
    files_["{1m}"] = dir_.file("one-m", std::string(1 << 20, 'z'));
    files_["{1m+1}"] = dir_.file("one-m-and-one", std::string((1 << 20) + 1, 'z'));
    files_["{dir}"] = dir_.path();
    files_["{missing}"] = dir_.path() + "/no-such-file";
    files_["{prog}"] = hashrun_program();
  }
};

// The record module's log of `n` full blocks, each followed by a blank.
std::string full_blocks(int n) {
  std::string log;
  for (int i = 0; i < n; ++i) log += "U4096 ";
  return log;
}

const command_case command_line_cases[] = {
    {"no_arguments", {}, "Usage: {prog} [case] <method> <file> ", "", 1},
    {"one_argument", {"md5"}, "Usage: {prog} [case] <method> <file> ", "", 1},
    {"method_and_file", {"md5", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
    {"method_upper_case", {"MD5", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
    {"method_mixed_case", {"Md5", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
    {"case_option_lower", {"case", "md5", "{abc}"}, abc_md5_lower + " {abc}\n", "", 0},
    {"case_option_capital", {"Case", "md5", "{abc}"}, abc_md5_lower + " {abc}\n", "", 0},
    {"case_option_upper", {"CASE", "md5", "{abc}"}, abc_md5_lower + " {abc}\n", "", 0},
    {"other_word_is_ignored", {"lower", "md5", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
    {"five_arguments_count_from_the_end", {"x", "y", "case", "md5", "{abc}"},
     abc_md5_lower + " {abc}\n", "", 0},
    {"case_not_third_from_last", {"case", "x", "md5", "{abc}"}, abc_md5 + " {abc}\n", "", 0},
    {"two_arguments_case_is_a_method", {"case", "{abc}"}, "",
     "XCASE.DLL No such file or directory\n", 2},
    {"method_cut_at_seven_characters", {"streebog512", "{abc}"}, "",
     "XSTREEBO.DLL No such file or directory\n", 2},
    {"unknown_method", {"nosuch", "{abc}"}, "", "XNOSUCH.DLL No such file or directory\n", 2},
    {"module_failure_comes_before_the_file", {"nosuch", "{missing}"}, "",
     "XNOSUCH.DLL No such file or directory\n", 2},
    {"method_with_a_path_is_found_nowhere", {"../x", "{abc}"}, "",
     "X../X.DLL No such file or directory\n", 2},
    {"missing_file", {"md5", "{missing}"}, "", "{missing} No such file or directory\n", ENOENT},
    {"directory", {"md5", "{dir}"}, "", "{dir} Is a directory\n", EISDIR},
    {"two_hyphens_is_a_file_name", {"md5", "--"}, "", "-- No such file or directory\n", ENOENT},
    {"hyphen_blank_is_a_file_name", {"md5", "- "}, "", "-  No such file or directory\n", ENOENT},
    {"module_without_digestupdate", {"noupd", "{abc}"}, "",
     "XNOUPD.DLL Function not implemented\n", 2},
    {"module_whose_digestupdate_is_data", {"dataupd", "{abc}"}, "",
     "XDATAUPD.DLL Function not implemented\n", 2},
    {"file_that_is_not_a_module", {"junk", "{abc}"}, "", "XJUNK.DLL Exec format error\n", 2},
    {"digest_text_without_an_end", {"noend", "{abc}"}, "",
     "XNOEND.DLL Digest text not terminated within 4096 bytes\n", 2},
    {"digest_text_without_an_end_lower_case", {"case", "noend", "{empty}"}, "",
     "XNOEND.DLL Digest text not terminated within 4096 bytes\n", 2},
    {"calls_for_an_empty_file", {"record", "{empty}"}, "I U0 R {empty}\n", "", 0},
    {"calls_for_5000_bytes", {"record", "{5000}"}, "I U4096 U904 R {5000}\n", "", 0},
    {"calls_for_8192_bytes", {"record", "{8192}"}, "I U4096 U4096 U0 R {8192}\n", "", 0},
    {"calls_for_1_mib", {"record", "{1m}"}, "I " + full_blocks(256) + "U0 R {1m}\n", "", 0},
    {"calls_for_1_mib_and_1_byte", {"record", "{1m+1}"}, "I " + full_blocks(256) + "U1 R {1m+1}\n",
     "", 0},
    {"case_option_lowers_only_the_digest", {"case", "record", "{5000}"},
     "i u4096 u904 r {5000}\n", "", 0},
};

TEST_F(cli, command_lines) {
  expect_cases(command_line_cases);
}

TEST_F(cli, standard_input) {
  run_options options;
  options.input = "abc";
  auto r = run({"md5", "-"}, options);
  EXPECT_EQ(r.out, abc_md5 + " -\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(cli, digest_text_without_an_end_from_standard_input) {
  run_options options;
  options.input = "abc";
  expect_run({"noend", "-"}, "", "XNOEND.DLL Digest text not terminated within 4096 bytes\n", 2,
             options);
}

TEST_F(cli, standard_input_short_reads_go_to_the_module_as_they_come) {
  run_options options;
  options.input = std::string(3000, 'p');
  options.input_piece = 1000;
  auto r = run({"record", "-"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  // However the pipe groups the pieces, every read goes on as it came, the
  // counts add up, and the end of the data is no call of its own.
  std::istringstream calls(r.out);
  std::string word;
  calls >> word;
  EXPECT_EQ(word, "I");
  unsigned total = 0;
  while (calls >> word && word[0] == 'U') {
    EXPECT_NE(word, "U0");
    total += static_cast<unsigned>(std::stoul(word.substr(1)));
  }
  EXPECT_EQ(word, "R");
  EXPECT_EQ(total, 3000u);
  EXPECT_TRUE(r.out.ends_with(" R -\n")) << r.out;
}

TEST_F(cli, named_file_with_short_reads_is_read_to_its_end) {
  // /dev/stdin is a pipe here: its reads come short long before its end.
  const std::string content = pseudo_random_bytes(5000, 11);
  run_options options;
  options.input = content;
  options.input_piece = 700;
  auto calls = run({"record", "/dev/stdin"}, options);
  EXPECT_EQ(calls.out, "I U4096 U904 R /dev/stdin\n");
  EXPECT_EQ(calls.status, 0);

  auto piped = run({"md5", "/dev/stdin"}, options);
  auto whole = run({"md5", dir_.file("same", content)});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(first_word(piped.out), first_word(whole.out));
}

TEST_F(cli, regular_file_with_short_reads_is_read_to_its_end) {
  // Every read of the file comes short, as a signal may cut one: no short
  // read but the one that delivers nothing ends the message.
  const std::string content = pseudo_random_bytes(200000, 13);
  const std::string cut = dir_.file("cut.short", content);
  run_options options;
  options.env["LD_PRELOAD"] = shim_library();
  options.env["HASHRUN_TEST_SHORT_READ"] = "1000";
  auto calls = run({"record", cut}, options);
  EXPECT_EQ(calls.out, "I " + full_blocks(48) + "U3392 R " + cut + "\n");
  EXPECT_EQ(calls.status, 0);

  auto short_reads = run({"md5", cut}, options);
  auto whole = run({"md5", dir_.file("whole", content)});
  ASSERT_EQ(short_reads.status, 0) << short_reads.err;
  EXPECT_EQ(first_word(short_reads.out), first_word(whole.out));
}

TEST_F(cli, failed_reads_are_reported_and_print_no_digest) {
  run_options closed_stdin;
  closed_stdin.close_stdin = true;
  run_options directory_stdin;
  directory_stdin.input_file = dir_.path();
  run_options failing_file;
  failing_file.env["LD_PRELOAD"] = shim_library();
  failing_file.env["HASHRUN_TEST_FAIL_AFTER"] = "8192";
  run_options failing_without_text = failing_file;
  failing_without_text.env["HASHRUN_TEST_FAIL_ERRNO"] = "4000";
  // 256 and 512 are multiples of 256: as exit statuses they would read as
  // success. 255 is the highest that an exit status holds as it is.
  auto failing_with = [&failing_file](const char* number) {
    run_options options = failing_file;
    options.env["HASHRUN_TEST_FAIL_ERRNO"] = number;
    return options;
  };
  const std::string failing = dir_.file("big.failing", pseudo_random_bytes(20000, 3));
  files_["{failing}"] = failing;

  const command_case cases[] = {
      {"standard_input_closed", {"md5", "-"}, "", "- Bad file descriptor\n", EBADF, closed_stdin},
      {"standard_input_a_directory", {"md5", "-"}, "", "- Is a directory\n", EISDIR,
       directory_stdin},
      {"read_fails_in_the_middle", {"md5", "{failing}"}, "", "{failing} Input/output error\n", EIO,
       failing_file},
      {"read_fails_with_a_code_that_has_no_text", {"md5", "{failing}"}, "", "File error: 4000\n",
       255, failing_without_text},
      {"read_fails_with_a_code_above_255", {"md5", "{failing}"}, "", "File error: 512\n", 255,
       failing_with("512")},
      {"read_fails_with_code_255", {"md5", "{failing}"}, "", "File error: 255\n", 255,
       failing_with("255")},
      {"read_fails_with_code_256", {"md5", "{failing}"}, "", "File error: 256\n", 255,
       failing_with("256")},
  };
  expect_cases(cases);
}

TEST_F(cli, result_line_that_cannot_be_written_is_a_failure) {
  run_options closed;
  closed.close_stdout = true;
  auto r = run({"md5", "{abc}"}, closed);
  EXPECT_EQ(r.err, "stdout Bad file descriptor\n");
  EXPECT_EQ(r.status, EBADF);

  run_options full;
  full.stdout_file = "/dev/full";
  r = run({"md5", "{abc}"}, full);
  EXPECT_EQ(r.err, "stdout No space left on device\n");
  EXPECT_EQ(r.status, ENOSPC);

  // A line longer than the stdio buffer fails inside printf, before the
  // flush; the error number is still the write's. The name stays within
  // PATH_MAX.
  std::string long_name;
  for (int i = 0; i < 2040; ++i) long_name += "./";
  long_name += "abc";
  full.working_dir = dir_.path();
  run_options reader_gone;
  reader_gone.stdout_reader_gone = true;
  reader_gone.ignore_sigpipe = true;
  reader_gone.working_dir = dir_.path();
  const std::tuple<run_options, const char*, int> long_cases[] = {
      {full, "stdout No space left on device\n", ENOSPC},
      {reader_gone, "stdout Broken pipe\n", EPIPE}};
  for (const auto& [options, err, status] : long_cases) {
    SCOPED_TRACE(err);
    r = run({"md5", long_name}, options);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
  }
}

// What the README says of md5sum -c: it reads a list of hashrun's lines when
// the first line's name does not begin with a blank or '*' (a name of one
// character is read as a name). Otherwise coreutils takes that character for
// its mode mark and every later line for improperly formatted.
TEST_F(cli, md5sum_reads_the_lines_when_the_first_name_is_plain) {
  if (!on_path("md5sum")) GTEST_SKIP() << "md5sum is not installed";
  for (const char* name : {"a", " b", "*c", "*"}) dir_.file(name, name);
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"a", " b", "*c"}, 0},
      {{"*", " b"}, 0},
      {{" b", "a"}, 1},
      {{"*c", "a"}, 1},
  };
  for (const auto& [names, status] : cases) {
    SCOPED_TRACE("first " + names.front());
    std::string list;
    run_options here;
    here.working_dir = dir_.path();
    for (const std::string& name : names) list += run({"md5", name}, here).out;
    const std::string sums = dir_.file("sums", list);
    auto check = run_program({"md5sum", "-c", sums}, here);
    EXPECT_EQ(check.status, status) << list << check.out << check.err;
  }
}

// Parallel runs that share an output file never mix their lines only when
// each line goes out in one write, however long the name and its escapes
// make it.
TEST_F(cli, result_line_goes_out_in_one_write_whatever_its_length) {
  // Folders named by 200 backslashes, each doubled in the escaped line.
  std::string deep = dir_.path();
  std::string relative = ".";
  for (int i = 0; i < 12; ++i) {
    relative += "/" + std::string(200, '\\');
    fs::create_directory(deep + "/" + std::string(200, '\\'));
    deep += "/" + std::string(200, '\\');
  }
  fs::copy_file(files_["{abc}"], deep + "/a\nb");
  std::string long_name;
  for (int i = 0; i < 2040; ++i) long_name += "./";
  long_name += "abc";
  std::string escaped = relative + "/a\nb";
  std::string written;
  for (char c : escaped) written += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
  const std::pair<std::string, std::string> cases[] = {
      {"abc", abc_md5 + " abc\n"},
      {long_name, abc_md5 + " " + long_name + "\n"},
      {escaped, "\\" + abc_md5 + " " + written + "\n"},
  };
  for (const auto& [name, line] : cases) {
    SCOPED_TRACE(line.size());
    const std::string log = dir_.path() + "/writes";
    fs::remove(log);
    run_options options;
    options.working_dir = dir_.path();
    options.env["LD_PRELOAD"] = shim_library();
    options.env["HASHRUN_TEST_WRITE_LOG"] = log;
    auto r = run({"md5", name}, options);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(file_bytes(log), std::to_string(line.size()) + "\n");
  }
}

TEST_F(cli, modules_are_found_on_the_module_path_then_beside_the_program) {
  // Two folders that hold different modules under one name, XALT.DLL, and
  // one that holds an SHA-1 module named XMD5.DLL: the first folder of the
  // path that holds the name wins, and the path wins over the program's own
  // folder.
  scratch_dir first, second;
  fs::copy_file(shipped_module_dir() + "/XMD5.DLL", first.path() + "/XALT.DLL");
  fs::copy_file(shipped_module_dir() + "/XSHA1.DLL", second.path() + "/XALT.DLL");
  fs::copy_file(shipped_module_dir() + "/XSHA1.DLL", second.path() + "/XMD5.DLL");
  const std::string abc_sha1 = "A9993E364706816ABA3E25717850C26C9CD0D89D";
  const std::string abc = files_["{abc}"];
  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent:" + first.path() + ":" + second.path(), abc_md5},
      {second.path() + ":" + first.path(), abc_sha1},
  };
  for (const auto& [path, digest] : cases) {
    SCOPED_TRACE(path);
    run_options options;
    options.env["HASHRUN_MODULE_PATH"] = path;
    auto r = run_program({hashrun_program(), "alt", abc}, options);
    EXPECT_EQ(r.out, digest + " " + abc + "\n");
    EXPECT_EQ(r.status, 0);
  }
  run_options options;
  options.env["HASHRUN_MODULE_PATH"] = second.path();
  auto r = run_program({hashrun_program(), "md5", abc}, options);
  EXPECT_EQ(r.out, abc_sha1 + " " + abc + "\n");

  // Without the setting, the program's own lib/hashrun/ still serves.
  options.env["HASHRUN_MODULE_PATH"] = std::nullopt;
  r = run_program({hashrun_program(), "md5", abc}, options);
  EXPECT_EQ(r.out, abc_md5 + " " + abc + "\n");
}

// A copy of the program at <prefix>/<folder>/hashrun, with the MD5 module at
// <prefix>/lib/hashrun/XMD5.DLL.
class program_copy : public cli {
 protected:
  std::string install(const std::string& folder) {
    fs::create_directories(prefix_.path() + "/" + folder);
    fs::create_directories(modules());
    const std::string program = prefix_.path() + "/" + folder + "/hashrun";
    fs::copy_file(hashrun_program(), program);
    fs::copy_file(shipped_module_dir() + "/XMD5.DLL", modules() + "/XMD5.DLL",
                  fs::copy_options::skip_existing);
    return program;
  }
  std::string modules() const { return prefix_.path() + "/lib/hashrun"; }

  run_result run_alone(const std::vector<std::string>& args) const {
    run_options options;
    options.env["HASHRUN_MODULE_PATH"] = std::nullopt;
    return run_program(args, options);
  }

  scratch_dir prefix_;
};

TEST_F(program_copy, own_module_folder_is_searched_only_beside_a_bin_folder) {
  const std::string abc = files_["{abc}"];
  auto r = run_alone({install("bin"), "md5", abc});
  EXPECT_EQ(r.out, abc_md5 + " " + abc + "\n");
  EXPECT_EQ(r.status, 0);

  // Any other folder name: <prefix>/lib/hashrun is no folder of this program.
  r = run_alone({install("x"), "md5", abc});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "XMD5.DLL No such file or directory\n");
  EXPECT_EQ(r.status, 2);
}

// Without /proc (a container may have none) the program still finds its own
// folder, from the path it was started by. Needs a mount namespace of its
// own, which only some machines grant.
TEST_F(program_copy, own_module_folder_is_found_without_proc) {
  if (!on_path("unshare")) GTEST_SKIP() << "unshare is not installed";
  const std::string program = install("bin");
  const std::string abc = files_["{abc}"];
  auto without_proc = [&](const std::string& module_path) {
    run_options options;
    options.env["HASHRUN_MODULE_PATH"] = module_path;
    return run_program({"unshare", "--mount", "sh", "-c",
                        "mount -t tmpfs none /proc && exec \"$0\" md5 \"$1\"", program, abc},
                       options);
  };
  auto probe = without_proc(modules());
  if (probe.status != 0)
    GTEST_SKIP() << "the program cannot be run without /proc here: " << probe.err;
  auto r = without_proc("");
  EXPECT_EQ(r.out, abc_md5 + " " + abc + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A module that others may write to, or that lies under a folder others may
// write to, could have been planted there; it is refused from either search
// place, by hashrun and by hashrun-check alike.
TEST_F(program_copy, module_that_anyone_may_write_is_refused) {
  const std::string program = install("bin");
  const std::string abc = files_["{abc}"];
  const std::string list = dir_.file("list", abc_md5 + " " + abc + "\n");
  const std::string module = modules() + "/XMD5.DLL";
  struct mode_case {
    const char* name;
    std::string path;
    fs::perms mode;
  };
  const mode_case cases[] = {
      {"module_file", module, fs::perms(0757)},
      {"module_file_group", module, fs::perms(0775)},
      {"folder", modules(), fs::perms(0777)},
      {"sticky_folder", modules(), fs::perms(01777)},
      {"parent_folder", prefix_.path() + "/lib", fs::perms(0777)},
  };
  for (const auto& c : cases) {
    const auto before = fs::status(c.path).permissions();
    fs::permissions(c.path, c.mode);
    for (bool on_path : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (on_path ? ", on the module path" : ", own folder"));
      run_options options;
      options.env["HASHRUN_MODULE_PATH"] = on_path ? std::optional(modules()) : std::nullopt;
      auto r = run_program({program, "md5", abc}, options);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "XMD5.DLL Permission denied\n");
      EXPECT_EQ(r.status, 2);
      if (!on_path) continue;
      r = run_program({hashrun_check_program(), "md5", list}, options);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "XMD5.DLL Permission denied\n");
      EXPECT_EQ(r.status, 2);
    }
    fs::permissions(c.path, before);
  }
  auto r = run_alone({program, "md5", abc});
  EXPECT_EQ(r.status, 0) << "the modes were not put back: " << r.err;
}

// A symbolic link is judged by the folder it lies in and by the folder it
// leads to: either may let others put another module in its place.
TEST_F(cli, module_reached_through_a_link_is_judged_by_both_folders) {
  scratch_dir safe, open;
  fs::permissions(open.path(), fs::perms(0777));
  const std::string shipped = shipped_module_dir() + "/XMD5.DLL";
  const std::string abc = files_["{abc}"];
  struct link_case {
    const char* name;
    std::string search_folder;
    std::string target_folder;
    std::string err;
    int status;
  };
  const link_case cases[] = {
      {"safe_folder_to_safe_folder", safe.path(), dir_.path(), "", 0},
      {"safe_folder_into_one_anyone_may_write", safe.path(), open.path(),
       "XMD5.DLL Permission denied\n", 2},
      {"folder_anyone_may_write_to_a_safe_one", open.path(), dir_.path(),
       "XMD5.DLL Permission denied\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = c.target_folder + "/XREAL.DLL";
    const std::string entry = c.search_folder + "/XMD5.DLL";
    fs::copy_file(shipped, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms(0644));
    fs::remove(entry);
    fs::create_symlink(target, entry);
    run_options options;
    options.env["HASHRUN_MODULE_PATH"] = c.search_folder;
    auto r = run_program({hashrun_program(), "md5", abc}, options);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.status == 0 ? abc_md5 + " " + abc + "\n" : "");
    EXPECT_EQ(r.status, c.status);
    fs::remove(entry);
  }
}

// Where the file bytes of an ELF file's loadable segments end, read from its
// program headers (the file is one of this build's, of the program's class).
std::size_t loadable_end(const std::string& elf) {
  ElfW(Ehdr) header;
  std::memcpy(&header, elf.data(), sizeof header);
  std::size_t end = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, elf.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

// A module file cut short: the loader would map segments past its end and
// die of SIGBUS at the first touch. It is refused as a file that is no
// module; what lies past the loadable segments (the section headers, the
// symbol table) the loader never reads.
TEST_F(cli, module_cut_short_is_no_module) {
  const std::string whole = file_bytes(shipped_module_dir() + "/XMD5.DLL");
  const std::size_t end = loadable_end(whole);
  ASSERT_LT(end, whole.size());
  scratch_dir folder;
  const std::pair<const char*, std::size_t> cuts[] = {
      {"in_the_elf_header", 40},
      {"in_the_program_headers", sizeof(ElfW(Ehdr)) + 20},
      {"at_the_first_page", 4096},
      {"one_byte_short_of_the_last_segment", end - 1},
      {"at_the_end_of_the_last_segment", end},
  };
  for (const auto& [name, size] : cuts) {
    SCOPED_TRACE(name);
    const std::string module = folder.path() + "/XCUT.DLL";
    std::ofstream(module, std::ios::binary | std::ios::trunc) << whole.substr(0, size);
    fs::permissions(module, fs::perms(0644));
    run_options options;
    options.env["HASHRUN_MODULE_PATH"] = folder.path();
    auto r = run_program({hashrun_program(), "cut", files_["{abc}"]}, options);
    const bool loads = size == end;
    EXPECT_EQ(r.out, loads ? abc_md5 + " " + files_["{abc}"] + "\n" : "");
    EXPECT_EQ(r.err, loads ? "" : "XCUT.DLL Exec format error\n");
    EXPECT_EQ(r.status, loads ? 0 : 2);
  }
}

TEST_F(cli, module_in_the_working_folder_is_never_loaded) {
  fs::copy_file(shipped_module_dir() + "/XMD5.DLL", dir_.path() + "/XPLANT.DLL");
  for (std::optional<std::string> setting :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("."), std::optional<std::string>(":"),
        std::optional<std::string>("./")}) {
    SCOPED_TRACE(setting.value_or("(unset)"));
    run_options options;
    options.working_dir = dir_.path();
    options.env["HASHRUN_MODULE_PATH"] = setting;
    auto r = run_program({hashrun_program(), "plant", "abc"}, options);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "XPLANT.DLL No such file or directory\n");
    EXPECT_EQ(r.status, 2);
  }
}

}  // namespace
