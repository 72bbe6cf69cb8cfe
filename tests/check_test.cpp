// hashrun-check seen from outside: exact standard output, standard error and
// exit status for each line form, option, exit status and bad input, each
// case run with one job (checked in the process) and with four workers.
//
// On Windows the workers are the program started again in its worker mode
// (CreateProcessW, fed over pipes, in a job object), so the tables run with
// one job and four workers there too, and a worker ended with its parent has
// a Windows case of its own. The cases of names Windows does not allow,
// FIFOs, POSIX descriptors and the host's shell tools are POSIX ones only.
#include "support/command_line.hpp"
#include "support/methods.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// SHA-256 of "abc" and of the empty message (FIPS 180-4 examples).
const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string abc_upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string wrong = std::string(64, '0');
// The same digests in base64, as cksum --base64 writes them (RFC 4648's
// alphabet, padded), and "abc"'s with the unused bits of its last digit set.
const std::string abc_base64 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
const std::string empty_base64 = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
const std::string abc_base64_unused_bits = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa1=";

// The system's texts the diagnostics carry, without their line end, and
// the line hashrun's module binding writes for a module it cannot load.
#ifdef _WIN32
std::string text(unsigned long code) {
  std::string t = system_text(code);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  return t;
}
const std::string no_such_file = text(ERROR_FILE_NOT_FOUND);
// CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
const std::string is_a_directory = text(ERROR_ACCESS_DENIED);
const std::string no_module = text(ERROR_MOD_NOT_FOUND) + "\r\n";
const std::string no_entry_point = text(ERROR_PROC_NOT_FOUND) + "\r\n";
// A name past MAX_PATH: Windows refuses it as too long, wine as access
// denied or not found.
const std::vector<std::string> name_too_long = {
    text(ERROR_FILENAME_EXCED_RANGE), text(ERROR_ACCESS_DENIED), text(ERROR_FILE_NOT_FOUND)};
const char* const job_counts[] = {"1", "4"};
const std::string read_fault = text(ERROR_READ_FAULT);
#else
const std::string read_fault = "Input/output error";
const std::string no_such_file = "No such file or directory";
const std::string is_a_directory = "Is a directory";
const std::string no_module = "No such file or directory\n";
const std::string no_entry_point = "Function not implemented\n";
const std::vector<std::string> name_too_long = {"File name too long"};
const char* const job_counts[] = {"1", "4"};
#endif

// Of a list line too long for any name a system opens, hashrun-check keeps
// the head: twice the longest name (4,096 bytes on POSIX, 32,767 UTF-16
// units of up to three bytes on Windows), 4,096 bytes of digest text and 64
// more. This is the name kept of a GNU line of SHA-256 with a longer one.
#ifdef _WIN32
const std::string kept_name(2 * 32767 * 3 + 4096 + 64 - 66, 'n');
#else
const std::string kept_name(2 * 4096 + 4096 + 64 - 66, 'n');
#endif

// A list, the options before the method, and what must come of them. The
// list is the file LIST in the working folder, where the listed files are.
struct list_case {
  const char* name;
  std::string list;
  std::vector<std::string> options;
  std::string out;
  std::string err;
  int status;
  const char* method = "sha256";
};

class check : public command_line_test {
 protected:
  void SetUp() override {
    program_ = hashrun_check_program();
    for (const char* name : {"abc", " blank", "a b", "sp", "r\xC3\xA9sum\xC3\xA9"}) dir_.file(name, "abc");
#ifndef _WIN32
    for (const char* name : {"*star", "back\\slash", "new\nline"}) dir_.file(name, "abc");
#endif
    dir_.file("empty", "");
    fs::create_directory(dir_.path() + "/folder");
  }

  run_options in_dir() const {
    run_options options;
    options.working_dir = dir_.path();
    return options;
  }

  // Runs the case with -j 1 and with -j 4: the same output either way.
  void expect_list_cases(std::span<const list_case> cases) {
    for (const list_case& c : cases) {
      dir_.file("LIST", c.list);
      for (const char* jobs : job_counts) {
        SCOPED_TRACE(std::string(c.name) + " -j " + jobs);
        std::vector<std::string> args{"-j", jobs};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {c.method, "LIST"});
        expect_run(args, c.out, c.err, c.status, in_dir());
      }
    }
  }
};

const std::string w = "hashrun-check: ";

const list_case line_forms[] = {
    {"hashrun_upper_case", abc_upper + " abc\n", {}, "abc: OK\n", "", 0},
    {"hashrun_lower_case", abc + " abc\n", {}, "abc: OK\n", "", 0},
    {"gnu_text", abc + "  abc\n", {}, "abc: OK\n", "", 0},
    {"gnu_binary", abc + " *abc\n", {}, "abc: OK\n", "", 0},
    {"bsd_tag", "SHA256 (abc) = " + abc + "\n", {}, "abc: OK\n", "", 0},
    // Names are UTF-8 (opened by their UTF-16 form on Windows).
    {"utf8_name", abc + "  r\xC3\xA9sum\xC3\xA9\n", {}, "r\xC3\xA9sum\xC3\xA9: OK\n", "", 0},
    {"bsd_tag_any_case_and_parenthesised_name", "sha256 (a b) = " + abc + "\n", {}, "a b: OK\n",
     "", 0},
    // hashrun writes one blank and the name as it is: upper case leaves a
    // '*' or blank in the name, where the GNU forms would take it away.
    {"hashrun_name_beginning_with_a_blank", abc_upper + "  blank\n", {}, " blank: OK\n", "", 0},
#ifndef _WIN32
    // Names with a '*' or a line feed, which Windows does not allow, or a
    // backslash, which it reads as a folder's end.
    {"hashrun_name_beginning_with_a_star", abc_upper + " *star\n", {}, "*star: OK\n", "", 0},
    {"gnu_escaped_name", "\\" + abc + "  new\\nline\n", {}, "\\new\\nline: OK\n", "", 0},
    {"hashrun_escaped_name", "\\" + abc_upper + " new\\nline\n", {}, "\\new\\nline: OK\n", "",
     0},
    {"gnu_escaped_backslash", "\\" + abc + "  back\\\\slash\n", {}, "back\\slash: OK\n", "", 0},
#endif
    // OpenSSL's spacing of the BSD form and a tab after the GNU digest, as
    // coreutils reads them; "-" is standard input (empty here).
    {"openssl_tag_without_blank", "SHA256(abc)= " + abc + "\n", {}, "abc: OK\n", "", 0},
    {"bsd_tag_blanks_around_equals", "SHA256 (abc)  =\t" + abc + "\n" + "SHA256 (sp) =" + abc + "\n",
     {}, "abc: OK\nsp: OK\n", "", 0},
    {"bsd_name_up_to_the_last_parenthesis", "SHA256 (a b) = " + wrong + ") = " + abc + "\n", {},
     "a b) = " + wrong + ": FAILED open or read\n",
     w + "'a b) = " + wrong + "': " + no_such_file + "\n" + w +
         "WARNING: 1 listed file could not be read\n",
     1},
    {"gnu_tab_after_digest", abc + "\tabc\n" + abc + "\t*sp\n" + abc + "\t abc\n", {},
     "abc: OK\nsp: OK\nabc: OK\n", "", 0},
    {"dash_is_standard_input", empty + "  -\n", {}, "-: OK\n", "", 0},
    {"crlf_line_ends_comments_and_blank_lines", "# made by hand\r\n\r\n" + abc + "  abc\r\n", {},
     "abc: OK\n", "", 0},
    {"no_final_line_end", abc + "  abc", {}, "abc: OK\n", "", 0},
    {"several_entries_in_list_order", abc + "  abc\n" + empty + "  empty\n" + abc + " *sp\n", {},
     "abc: OK\nempty: OK\nsp: OK\n", "", 0},
    // Base64 digests wherever cksum -c reads them: the GNU and BSD lines.
    {"base64_gnu_and_bsd",
     abc_base64 + "  abc\n" + abc_base64 + " *sp\n" + abc_base64 + "\tabc\n" + "SHA256 (a b) = " +
         abc_base64 + "\n" + "SHA256(sp)= " + empty_base64 + "\n",
     {}, "abc: OK\nsp: OK\nabc: OK\na b: OK\nsp: FAILED\n",
     w + "WARNING: 1 computed checksum did NOT match\n", 1},
    {"base64_of_md5", "kAFQmDzST7DWlj99KOF/cg==  abc\nMD5 (sp) = kAFQmDzST7DWlj99KOF/cg==\n", {},
     "abc: OK\nsp: OK\n", "", 0, "md5"},
    // crc32's base64 is as long as its hexadecimal; the padding tells it.
    {"base64_of_crc32", "NSRBwg==  abc\nCRC32 (sp) = NSRBwg==\n", {}, "abc: OK\nsp: OK\n", "", 0,
     "crc32"},
    // Only the one base64 of a digest, in a form that has a mode mark or
    // a tab; hashrun's own one-blank form is hexadecimal.
    {"base64_misformatted",
     abc_base64_unused_bits + "  abc\n" + abc_base64.substr(0, 43) + "  abc\n" + abc_base64 +
         " abc\n" + "SHA256 (abc) = " + abc_base64.substr(0, 43) + "-\n" + abc_base64 + "  sp\n",
     {"-w"}, "sp: OK\n",
     w + "LIST: 1: improperly formatted SHA256 checksum line\n" + w +
         "LIST: 2: improperly formatted SHA256 checksum line\n" + w +
         "LIST: 3: improperly formatted SHA256 checksum line\n" + w +
         "LIST: 4: improperly formatted SHA256 checksum line\n" + w +
         "WARNING: 4 lines are improperly formatted\n",
     0},
};

TEST_F(check, line_forms) { expect_list_cases(line_forms); }

#ifndef _WIN32
// A digest of decimal digits only (XCRASH.DLL's text is the length: 3 for
// these files) could be upper case: after one blank, the rest is the name
// as hashrun writes it, and where no such file is there, the GNU reading.
const list_case digit_digests[] = {
    {"hashrun_name_beginning_with_a_star", "0000000000000003 *star\n", {}, "*star: OK\n", "", 0,
     "crash"},
    {"hashrun_name_beginning_with_a_blank", "0000000000000003  blank\n", {}, " blank: OK\n", "",
     0, "crash"},
    {"gnu_text_and_binary", "0000000000000003  abc\n0000000000000003 *sp\n", {},
     "abc: OK\nsp: OK\n", "", 0, "crash"},
    // Neither there: named as sha256sum would name it.
    {"neither_there", "0000000000000003  gone\n", {}, "gone: FAILED open or read\n",
     w + "gone: " + no_such_file + "\n" + w + "WARNING: 1 listed file could not be read\n", 1,
     "crash"},
};

TEST_F(check, digit_only_digests_read_both_ways) { expect_list_cases(digit_digests); }
#endif

// An SFV line whose name begins with eight hex digits and a blank also reads
// as hashrun's line of a file named by the rest. In an SFV list the SFV
// reading comes first, and the other is tried only when no file has the
// first name: a planted "real 00000000" whose CRC-32 is 352441C2 (that of
// "abc") cannot pass the changed "352441C2 real". After a line without the
// SFV shape the list is hashrun's, and hashrun's reading comes first.
const list_case sfv_lists[] = {
    {"dated_name", "20240101 report.pdf 352441C2\n", {}, "20240101 report.pdf: OK\n", "", 0,
     "crc32"},
    {"planted_file_for_the_other_reading", "352441C2 real 00000000\n", {},
     "352441C2 real: FAILED\n", w + "WARNING: 1 computed checksum did NOT match\n", 1, "crc32"},
    {"other_reading_when_the_first_names_no_file", "352441C2 only 00000000\n", {},
     "only 00000000: OK\n", "", 0, "crc32"},
    {"neither_there_named_by_the_first", "352441C2 gone 00000000\n", {},
     "352441C2 gone: FAILED open or read\n",
     w + "'352441C2 gone': " + no_such_file + "\n" + w +
         "WARNING: 1 listed file could not be read\n",
     1, "crc32"},
    {"hashrun_list", "352441C2 abc\n352441C2 real 00000000\n", {},
     "abc: OK\nreal 00000000: OK\n", "", 0, "crc32"},
};

TEST_F(check, sfv_lists_read_sfv_first) {
  for (const char* name : {"20240101 report.pdf", "real 00000000", "only 00000000"})
    dir_.file(name, "abc");
  dir_.file("352441C2 real", "changed");
  expect_list_cases(sfv_lists);
}

const list_case outcomes[] = {
    {"mismatch", wrong + "  abc\n", {}, "abc: FAILED\n",
     w + "WARNING: 1 computed checksum did NOT match\n", 1},
    {"mismatches_counted", wrong + "  abc\n" + abc + "  abc\n" + wrong + "  sp\n", {},
     "abc: FAILED\nabc: OK\nsp: FAILED\n", w + "WARNING: 2 computed checksums did NOT match\n", 1},
    {"missing_file", abc + "  gone\n", {}, "gone: FAILED open or read\n",
     w + "gone: " + no_such_file + "\n" + w + "WARNING: 1 listed file could not be read\n", 1},
    {"directory_entry_quoted_names", abc + "  folder\n" + abc + "  a b2\n", {},
     "folder: FAILED open or read\na b2: FAILED open or read\n",
     w + "folder: " + is_a_directory + "\n" + w + "'a b2': " + no_such_file + "\n" + w +
         "WARNING: 2 listed files could not be read\n",
     1},
    {"every_summary_in_order", "junk\n" + wrong + "  abc\n" + abc + "  gone\n", {},
     "abc: FAILED\ngone: FAILED open or read\n",
     w + "gone: " + no_such_file + "\n" + w + "WARNING: 1 line is improperly formatted\n" +
         w + "WARNING: 1 listed file could not be read\n" + w +
         "WARNING: 1 computed checksum did NOT match\n",
     1},
    {"misformatted_lines_warn_only_by_count", abc + "  abc\n" + abc.substr(1) + "  abc\nx\n", {},
     "abc: OK\n", w + "WARNING: 2 lines are improperly formatted\n", 0},
    {"warn_names_list_and_line", abc + "  abc\n" + abc.substr(1) + "  abc\n", {"--warn"},
     "abc: OK\n",
     w + "LIST: 2: improperly formatted SHA256 checksum line\n" + w +
         "WARNING: 1 line is improperly formatted\n",
     0},
    {"strict_fails_on_a_misformatted_line", abc + "  abc\nx\n", {"--strict"}, "abc: OK\n",
     w + "WARNING: 1 line is improperly formatted\n", 1},
    {"quiet_keeps_failures", abc + "  abc\n" + wrong + "  sp\n", {"--quiet"}, "sp: FAILED\n",
     w + "WARNING: 1 computed checksum did NOT match\n", 1},
    {"status_prints_nothing_on_failure", wrong + "  abc\nx\n", {"--status"}, "", "", 1},
    {"status_prints_nothing_on_success", abc + "  abc\n", {"--status"}, "", "", 0},
    {"status_still_reports_a_file_it_cannot_read", abc + "  gone\n", {"--status"}, "",
     w + "gone: " + no_such_file + "\n", 1},
    {"last_of_warn_quiet_status_counts", abc + "  abc\nx\n", {"--status", "--quiet", "--warn"},
     "abc: OK\n",
     w + "LIST: 2: improperly formatted SHA256 checksum line\n" + w +
         "WARNING: 1 line is improperly formatted\n",
     0},
    {"status_after_warn", abc + "  abc\nx\n", {"--warn", "--status"}, "", "", 0},
    {"ignore_missing_skips_missing_files", abc + "  gone\n" + abc + "  abc\n", {"--ignore-missing"},
     "abc: OK\n", "", 0},
    {"ignore_missing_with_nothing_verified", abc + "  gone\n", {"--ignore-missing"}, "",
     w + "LIST: no file was verified\n", 1},
    {"digest_of_another_method", "900150983cd24fb0d6963f7d28e17f72  abc\n", {}, "",
     w + "LIST: no properly formatted checksum lines found\n", 1},
    {"bsd_tag_of_another_method", "MD5 (abc) = " + abc + "\n", {}, "",
     w + "LIST: no properly formatted checksum lines found\n", 1},
    {"nul_in_a_line", abc + std::string("  abc\0x\n", 8) + abc + "  abc\n", {}, "abc: OK\n",
     w + "WARNING: 1 line is improperly formatted\n", 0},
    {"unknown_escape", "\\" + abc + "  a\\tb\n", {}, "",
     w + "LIST: no properly formatted checksum lines found\n", 1},
    {"line_of_a_megabyte", std::string(1 << 20, 'x') + "\n" + abc + "  abc\n", {}, "abc: OK\n",
     w + "WARNING: 1 line is improperly formatted\n", 0},
    // A name past any system's path limit is an entry that cannot be
    // opened, as for md5sum -c; only the head of the line is kept, and the
    // name is shown by what of it was kept.
    {"name_of_a_megabyte", abc + "  " + std::string(1 << 20, 'n') + "\n" + abc + "  abc\n",
     {"--warn"}, kept_name + "...: FAILED open or read\nabc: OK\n",
     w + kept_name + "...: " + name_too_long.front() + "\n" + w +
         "WARNING: 1 listed file could not be read\n",
     1},
    // ';' begins a comment only in the SFV lists of the CRC methods.
    {"semicolon_line_is_no_comment_here", "; note\n" + abc + "  abc\n", {"--strict"},
     "abc: OK\n", w + "WARNING: 1 line is improperly formatted\n", 1},
    {"line_numbers_count_blank_and_comment_lines", abc + "  abc\n\n# note\nx\n", {"--warn"},
     "abc: OK\n",
     w + "LIST: 4: improperly formatted SHA256 checksum line\n" + w +
         "WARNING: 1 line is improperly formatted\n",
     0},
    {"line_number_after_a_blank_line", abc + "  abc\n\nx\n", {"--warn"}, "abc: OK\n",
     w + "LIST: 3: improperly formatted SHA256 checksum line\n" + w +
         "WARNING: 1 line is improperly formatted\n",
     0},
#ifndef _WIN32
    // Names quoted as coreutils quotes them: a single quote beside a shell
    // character, a lone brace, a quote after an escape, and a C1 control
    // (CSI) that would reach the terminal raw.
    {"names_quoted_as_coreutils",
     abc + "  it's$x\n" + abc + "  {\n" + abc + "  a{\n" + abc + "  \x01'b\n" + abc +
         "  a\xC2\x9B[31mred\n",
     {"--status"}, "",
     w + "'it'\\''s$x': " + no_such_file + "\n" + w + "'{': " + no_such_file + "\n" + w +
         "a{: " + no_such_file + "\n" + w + "''$'\\001'\\''b': " + no_such_file + "\n" + w +
         "'a'$'\\302\\233''[31mred': " + no_such_file + "\n",
     1},
    // A single quote beside '(' keeps single quotes; one in a name that
    // ends in an escape gets coreutils' leading ''.
    {"single_quote_names_quoted_as_coreutils",
     abc + "  it's (1).txt\n" + abc + "  *gone\n" + abc + "  it's\x01\n", {"--status"}, "",
     w + "'it'\\''s (1).txt': " + no_such_file + "\n" + w + "'*gone': " + no_such_file + "\n" +
         w + "'''it'\\''s'$'\\001': " + no_such_file + "\n",
     1},
#endif
    {"name_too_long_to_open", abc + "  " + std::string(5000, 'n') + "\n", {}, "",
     "", 1},  // err and out checked below: the system's reason may vary
};

TEST_F(check, outcomes_options_and_summaries) {
  expect_list_cases(std::span(outcomes).first(std::size(outcomes) - 1));
  const list_case& huge = outcomes[std::size(outcomes) - 1];
  dir_.file("LIST", huge.list);
  auto r = run({"sha256", "LIST"}, in_dir());
  const std::string name(5000, 'n');
  EXPECT_EQ(r.out, name + ": FAILED open or read\n");
  bool one_of_them = false;
  for (const std::string& reason : name_too_long)
    one_of_them |= r.err == w + name + ": " + reason + "\n" + w +
                               "WARNING: 1 listed file could not be read\n";
  EXPECT_TRUE(one_of_them) << r.err.substr(name.size());
  EXPECT_EQ(r.status, 1);
}

TEST_F(check, binary_list) {
  dir_.file("LIST", pseudo_random_bytes(100000, 5));
  expect_run({"sha256", "LIST"}, "", w + "LIST: no properly formatted checksum lines found\n", 1,
             in_dir());
}

TEST_F(check, command_lines_and_lists) {
  dir_.file("ONE", abc + "  abc\n");
  dir_.file("TWO", wrong + "  sp\n");
  dir_.file("JUNK", "junk\n");
  dir_.file("-j", abc + "  abc\n");
  files_["{prog}"] = program_;
  const command_case cases[] = {
      {"no_method", {}, "", w + "missing METHOD\nTry 'hashrun-check --help' for more information.\n",
       2},
      {"unknown_option", {"--bogus", "sha256"}, "",
       w + "unrecognized option '--bogus'\nTry 'hashrun-check --help' for more information.\n", 2},
      {"jobs_not_a_number", {"-j", "x", "sha256"}, "",
       w + "invalid number of jobs: x\nTry 'hashrun-check --help' for more information.\n", 2},
      // 0: a job for each CPU the process may run on.
      {"jobs_zero", {"--jobs=0", "sha256", "ONE"}, "abc: OK\n", "", 0},
      {"jobs_negative", {"--jobs=-1", "sha256"}, "",
       w + "invalid number of jobs: -1\nTry 'hashrun-check --help' for more information.\n", 2},
      // No row of the table and no module: a typo, or a list's name.
      {"unknown_method", {"nosuch", "ONE"}, "",
       w + "unknown method 'nosuch'; the methods are listed by --list-methods\n", 2},
      {"unknown_method_by_option", {"--algorithm=SHA256SUMS", "ONE"}, "",
       w + "unknown method 'SHA256SUMS'; the methods are listed by --list-methods\n", 2},
      {"method_by_option", {"-a", "sha256", "ONE"}, "abc: OK\n", "", 0},
      {"module_without_digestupdate", {"noupd", "ONE"}, "", "XNOUPD.DLL " + no_entry_point, 2},
      {"module_text_without_an_end", {"noend", "ONE"}, "",
       "XNOEND.DLL Digest text not terminated within 4096 bytes\n", 2},
      {"lists_one_after_another", {"sha256", "ONE", "TWO", "ONE"}, "abc: OK\nsp: FAILED\nabc: OK\n",
       w + "WARNING: 1 computed checksum did NOT match\n", 1},
      // Each list is counted on its own.
      {"junk_list_after_a_good_one", {"sha256", "ONE", "JUNK"}, "abc: OK\n",
       w + "JUNK: no properly formatted checksum lines found\n", 1},
      {"options_after_the_method", {"sha256", "ONE", "--quiet"}, "", "", 0},
      {"double_hyphen_ends_the_options", {"--", "sha256", "-j"}, "abc: OK\n", "", 0},
      {"missing_list", {"sha256", "NOLIST", "ONE"}, "abc: OK\n",
       w + "NOLIST: " + no_such_file + "\n", 1},
      {"directory_as_list", {"sha256", "folder"}, "", w + "folder: " + is_a_directory + "\n", 1},
      {"other_method_same_list", {"md5", "ONE"}, "",
       w + "ONE: no properly formatted checksum lines found\n", 1},
  };
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(c.args, c.out, c.err, c.status, in_dir());
  }
}

TEST_F(check, standard_input_list) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"sha256"}, std::vector<std::string>{"sha256", "-"}}) {
    run_options options = in_dir();
    options.input = abc + "  abc\n" + abc + "  gone\n";
    expect_run(args, "abc: OK\ngone: FAILED open or read\n",
               w + "gone: " + no_such_file + "\n" + w +
                   "WARNING: 1 listed file could not be read\n",
               1, options);
    options.input = "x\n";
    expect_run(args, "", w + "'standard input': no properly formatted checksum lines found\n", 1,
               options);
  }
}

// A list naming standard input twice: the first entry reads all of it, the
// second what is left, the empty message, as md5sum -c reads them; never two
// workers taking parts of one stream (fed in pieces with pauses to give them
// the chance).
TEST_F(check, standard_input_entries_read_once_in_order) {
  // SHA-256 of one million 'a' (FIPS 180-2, appendix B.3).
  const std::string million_a = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";
  dir_.file("LIST", million_a + "  -\n" + abc + "  abc\n" + empty + "  -\n" + million_a + "  -\n");
  for (const char* jobs : job_counts) {
    SCOPED_TRACE(jobs);
    run_options options = in_dir();
    options.input = std::string(1000000, 'a');
    options.input_piece = 50000;
    expect_run({"-j", jobs, "sha256", "LIST"}, "-: OK\nabc: OK\n-: OK\n-: FAILED\n",
               w + "WARNING: 1 computed checksum did NOT match\n", 1, options);
  }
}

#ifndef _WIN32
// Each list is closed when it is checked: with 64 descriptors, 100 lists on
// one command line all check.
TEST_F(check, many_lists_under_a_descriptor_limit) {
  std::string script = "ulimit -n 64 && exec \"$0\" \"$@\"";
  std::vector<std::string> args{"sh", "-c", script, program_};
  std::string out;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> command = args;
    command.insert(command.end(), {"-j", jobs, "sha256"});
    out.clear();
    for (int i = 0; i < 100; ++i) {
      const std::string name = std::string("L").append(std::to_string(i));
      dir_.file(name, abc + "  abc\n");
      command.push_back(name);
      out += "abc: OK\n";
    }
    run_options options = in_dir();
    options.env["HASHRUN_MODULE_PATH"] = module_path_;
    auto r = run_program(command, options);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Started with a standard stream closed, the program must not let a worker's
// socket take its number: the list or the outcomes would go to the worker.
TEST_F(check, closed_standard_streams_fail_as_such) {
  dir_.file("ONE", abc + "  abc\n");
  // A first diagnostic, and entries that are handed out after it.
  std::string missing = abc + "  gone\n", missing_out = "gone: FAILED open or read\n";
  for (int i = 0; i < 300; ++i) missing += abc + "  abc\n", missing_out += "abc: OK\n";
  dir_.file("MISSING", missing);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    run_options closed_in = in_dir();
    closed_in.close_stdin = true;
    expect_run({"-j", jobs, "sha256"}, "", w + "'standard input': Bad file descriptor\n", 1,
               closed_in);
    run_options closed_out = in_dir();
    closed_out.close_stdout = true;
    expect_run({"-j", jobs, "sha256", "ONE"}, "", w + "write error: Bad file descriptor\n", 1,
               closed_out);
    run_options full = in_dir();
    full.stdout_file = "/dev/full";
    expect_run({"-j", jobs, "sha256", "ONE"}, "", w + "write error: No space left on device\n", 1,
               full);
    // With standard error closed the diagnostics go nowhere, not into a
    // worker's socket (which would then wait for the rest of a request
    // that never comes): the run ends, bounded by timeout(1) should it not.
    run_options closed_err = in_dir();
    closed_err.close_stderr = true;
    closed_err.env["HASHRUN_MODULE_PATH"] = module_path_;
    auto r = run_program({"timeout", "60", program_, "-j", jobs, "sha256", "MISSING"}, closed_err);
    EXPECT_EQ(r.out, missing_out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

#endif

// coreutils' shapes: --help ends with where to report bugs and the home
// page, in lines of at most 80 columns; --version carries the copyright
// and licence lines.
TEST_F(check, help_and_version) {
  auto r = run({"--help"});
  EXPECT_TRUE(r.out.starts_with("Usage: hashrun-check [OPTION]... [METHOD] [LIST]...\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nReport bugs to: hashrun@lists.hashrun.org\n"
                              "hashrun home page: <https://hashrun.org/>\n"))
      << r.out;
  std::istringstream help(r.out);
  for (std::string line; std::getline(help, line);) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(r.status, 0);
  r = run({"--version"});
  const std::string head = "hashrun-check (hashrun) ";
  const std::string first = r.out.substr(0, r.out.find('\n') + 1);
  EXPECT_TRUE(first.starts_with(head) && first.size() > head.size() + 1 &&
              first.find_first_not_of("0123456789.", head.size()) == first.size() - 1)
      << r.out;
  EXPECT_EQ(r.out.substr(first.size()),
            "Copyright (C) 2026 The hashrun authors.\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n"
            "This is free software: you are free to change and redistribute it.\n"
            "There is NO WARRANTY, to the extent permitted by law.\n");
  EXPECT_EQ(r.status, 0);
}

// The text buffer is zero bytes before each DIGESTRESULT: XAPPEND.DLL
// appends its text to what it finds, and would otherwise fail every file
// after the first.
TEST_F(check, each_result_starts_from_an_empty_text) {
  const std::string fnv_abc = "E71FA2190541574B", fnv_empty = "CBF29CE484222325";
  dir_.file("LIST", fnv_abc + " abc\n" + fnv_empty + " empty\n" + fnv_abc + " sp\n");
  for (const char* jobs : job_counts) {
    SCOPED_TRACE(jobs);
    expect_run({"-j", jobs, "append", "LIST"}, "abc: OK\nempty: OK\nsp: OK\n", "", 0, in_dir());
  }
}

// Files of very different sizes, the large ones first: workers finish them
// last, and the outcomes still come out in list order, the same as with one
// job, run after run.
TEST_F(check, parallel_outcomes_keep_list_order) {
  std::string list;
  for (int i = 0; i < 300; ++i) {
    const std::string name = std::string("f").append(std::to_string(i));
    if (i < 8) {
      dir_.file(name, std::string(4u << 20, 'a'));
      list += wrong + "  " + name + "\n";
    } else if (i % 3 == 0) {
      dir_.file(name, "abc");
      list += abc + "  " + name + "\n";
    } else if (i % 3 == 1) {
      dir_.file(name, std::string(static_cast<std::size_t>(i) * 37 % 5000, 'b'));
      list += wrong + "  " + name + "\n";
    } else {
      list += abc + "  " + name + "\n";  // missing
    }
  }
  dir_.file("LIST", list);
  auto one = run({"-j", "1", "sha256", "LIST"}, in_dir());
  ASSERT_EQ(one.status, 1);
  ASSERT_NE(one.out.find("f0: FAILED\n"), std::string::npos);
  for (int round = 0; round < 3; ++round) {
    for (const char* jobs : {"3", "8", "16"}) {
      SCOPED_TRACE(jobs);
      auto r = run({"-j", jobs, "sha256", "LIST"}, in_dir());
      EXPECT_EQ(r.out, one.out);
      EXPECT_EQ(r.err, one.err);
      EXPECT_EQ(r.status, one.status);
    }
  }
}

// A worker that dies (here the module ends it on one file) loses no entry:
// the others are checked again by the remaining workers, and the file it
// died on is reported as unreadable. With two such files, far enough apart
// that the second is handed out after the first one's retries, each death
// is charged to its own file: no innocent entry that was retried beside
// them fails.
TEST_F(check, worker_that_dies_loses_no_entry) {
  dir_.file("boom", "CRASH");
  const std::vector<std::set<int>> crashing = {{13}, {13, 65}};
  for (const std::set<int>& at : crashing) {
    std::string list, out;
    for (int i = 0; i < 100; ++i) {
      const bool boom = at.count(i) != 0;
      list += boom ? "0000000000000005  boom\n" : "0000000000000003  abc\n";
      out += boom ? "boom: FAILED open or read\n" : "abc: OK\n";
    }
    dir_.file("LIST", list);
    std::string err;
    for (std::size_t i = 0; i < at.size(); ++i) err += w + "boom: " + read_fault + "\n";
    err += w + "WARNING: " + std::to_string(at.size()) +
           (at.size() == 1 ? " listed file could not be read\n" : " listed files could not be read\n");
    // One job is one worker too: the lines decided before the crash are kept.
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::to_string(at.size()) + " crashing, -j " + jobs);
      expect_run({"-j", jobs, "crash", "LIST"}, out, err, 1, in_dir());
    }
  }
}

// hashrun-sum's lists, made with one worker and with several, are the same
// and read back whole by hashrun-check.
TEST_F(check, lists_made_by_hashrun_sum) {
  std::vector<std::string> args{"-j", "1", "sha256"};
  for (int i = 0; i < 120; ++i) {
    const std::string name = std::string("g").append(std::to_string(i));
    dir_.file(name, i < 4 ? std::string(2u << 20, 'a') : pseudo_random_bytes(i * 41 % 3000, i));
    args.push_back(name);
  }
  run_options options = in_dir();
  options.env["HASHRUN_MODULE_PATH"] = module_path_;
  std::vector<std::string> sum{hashrun_sum_program()};
  sum.insert(sum.end(), args.begin(), args.end());
  auto one = run_program(sum, options);
  ASSERT_EQ(one.status, 0) << one.err;
  sum[2] = "4";
  auto four = run_program(sum, options);
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.status, 0);
  dir_.file("SUMS", one.out);
  for (const char* jobs : job_counts) expect_run({"-j", jobs, "--quiet", "sha256", "SUMS"}, "", "", 0, in_dir());
  // A walk: depth first, in byte order of the names (UTF-8 ones too).
  fs::create_directories(fs::path(as_utf8(dir_.path() + "/tree/r\xC3\xA9/sub")));
  for (const char* name : {"tree/b", "tree/r\xC3\xA9/sub/x", "tree/A"}) dir_.file(name, "abc");
  auto walked = run_program({hashrun_sum_program(), "-r", "sha256", "tree"}, options);
  EXPECT_EQ(walked.out, abc + "  tree/A\n" + abc + "  tree/b\n" + abc + "  tree/r\xC3\xA9/sub/x\n");
  EXPECT_EQ(walked.status, 0) << walked.err;
}

#ifdef _WIN32
// The workers are in a job object that kills them when the parent's
// handle to it closes: terminated while they still hold files (XCRASH.DLL
// takes a second over each), the parent leaves none of them running.
TEST_F(check, workers_end_with_the_parent) {
  std::string list;
  for (int i = 0; i < 40; ++i) list += "0000000000000005  slow\n";
  dir_.file("slow", "SLEEP");
  dir_.file("LIST", list);
  auto wide = [](const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n - 1));
    return w;
  };
  _putenv_s("HASHRUN_MODULE_PATH", module_path_.c_str());
  std::wstring command = L"\"" + wide(program_) + L"\" -j 4 crash LIST";
  const std::wstring folder = wide(dir_.path());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION parent{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             folder.c_str(), &startup, &parent));
  CloseHandle(parent.hThread);
  auto children = [&] {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
      if (entry.th32ParentProcessID == parent.dwProcessId) found.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    return found;
  };
  std::vector<DWORD> workers;
  for (int tries = 0; tries < 500 && workers.size() < 4; ++tries) {
    Sleep(20);
    workers = children();
  }
  EXPECT_EQ(workers.size(), 4u);
  // A worker is put in the job right after it is created, before it runs.
  Sleep(300);
  std::vector<HANDLE> handles;
  for (DWORD id : workers)
    if (HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id)) handles.push_back(h);
  TerminateProcess(parent.hProcess, 9);
  WaitForSingleObject(parent.hProcess, INFINITE);
  CloseHandle(parent.hProcess);
  bool all_ended = true;
  for (HANDLE h : handles) {
    if (WaitForSingleObject(h, 5000) != WAIT_OBJECT_0) {
      all_ended = false;
      TerminateProcess(h, 9);
    }
    CloseHandle(h);
  }
  EXPECT_TRUE(all_ended) << "a worker outlived its parent";
}
#endif

#ifndef _WIN32
// The same lists through sha256sum -c, where its forms and ours are the same:
// the same lines out, the same diagnostics but for the program name.
TEST_F(check, agrees_with_sha256sum) {
  if (!on_path("sha256sum")) GTEST_SKIP() << "sha256sum is not installed";
  const std::string list = abc + "  abc\n" + wrong + "  abc\n" + abc + " *sp\n" + abc +
                           "  gone\n" + abc + "  a b9\n" + abc + "  folder\n" + "junk\n" + "\\" +
                           abc + "  new\\nline\n" + "SHA256 (abc) = " + abc + "\n" + empty +
                           "  empty\n# note\n" + abc + "  it's$x\n" + abc + "  {\n" + abc +
                           "  \x01'b\n" + abc + "  caf\xC3\xA9\n" +
                           "SHA256(sp)= " + abc + "\n";
  dir_.file("LIST", list);
  // Under an emulator the target's C library may not read the host's locale
  // files (their byte order can differ), so there both run in the C locale,
  // where a name with bytes past ASCII is quoted.
  run_options run_in = in_dir();
  if (emulated()) run_in.env["LC_ALL"] = "C";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--quiet"}, {"--status"}, {"--warn"}, {"--strict"},
        {"--ignore-missing"}, {"--status", "--warn"}, {"--warn", "--quiet"}}) {
    SCOPED_TRACE(options.empty() ? "(none)" : options[0]);
    std::vector<std::string> peer{"sha256sum", "-c"}, ours{"-j", "3"};
    for (auto* argv : {&peer, &ours}) argv->insert(argv->end(), options.begin(), options.end());
    peer.push_back("LIST");
    ours.insert(ours.end(), {"sha256", "LIST"});
    auto expected = run_program(peer, run_in);
    // Each of its diagnostics under our name.
    std::string err;
    std::istringstream lines(expected.err);
    for (std::string line; std::getline(lines, line);)
      err += (line.starts_with("sha256sum: ") ? "hashrun-check: " + line.substr(11) : line) + "\n";
    auto r = run(ours, run_in);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, expected.status);
  }
}

// The text of /proc/PID/stat, empty when the process is gone (it may end
// while it is read).
std::string proc_stat(const std::string& pid) {
  std::string text;
  if (FILE* f = std::fopen(("/proc/" + pid + "/stat").c_str(), "r")) {
    char buffer[1024];
    std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    text.assign(buffer, n);
    std::fclose(f);
  }
  return text;
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = proc_stat(name);
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    char state;
    long ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// Whether `pid` has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
  const std::string text = proc_stat(std::to_string(pid));
  std::size_t close = text.rfind(')');
  return close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// Starts the program in the test folder on `args`, its output discarded,
// optionally on the first `cpus` CPUs it may use; the caller waits for it.
pid_t start_checker(const std::string& program, const std::string& dir,
                    const std::string& module_path, std::vector<std::string> args, int cpus = 0) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    setenv("HASHRUN_MODULE_PATH", module_path.c_str(), 1);
    if (cpus > 0) {
      cpu_set_t allowed, chosen;
      CPU_ZERO(&chosen);
      sched_getaffinity(0, sizeof allowed, &allowed);
      for (int cpu = 0, n = 0; cpu < CPU_SETSIZE && n < cpus; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &chosen), ++n;
      sched_setaffinity(0, sizeof chosen, &chosen);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Workers end with the parent: killed with SIGKILL while they still hold
// files (XCRASH.DLL takes a second over each), none of them goes on. The
// default number of workers is the number of CPUs the process may use.
TEST_F(check, workers_end_with_the_parent) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "one CPU";
  if (emulated())
    GTEST_SKIP() << "the workers run as emulator processes here, which the test cannot tell "
                    "from the program's other processes";
  std::string list;
  for (int i = 0; i < 40; ++i) list += "0000000000000005  slow\n";
  dir_.file("slow", "SLEEP");
  dir_.file("LIST", list);
  for (int cpus : {0, 2}) {
    SCOPED_TRACE(cpus);
    std::vector<std::string> args{"crash", "LIST"};
    if (cpus == 0) args = {"-j", "4", "crash", "LIST"};
    pid_t pid = start_checker(program_, dir_.path(), module_path_, args, cpus);
    std::vector<pid_t> workers;
    for (int tries = 0; tries < 200 && workers.size() < 4; ++tries) {
      usleep(10000);
      workers = children_of(pid);
      if (cpus == 2 && workers.size() == 2) {
        usleep(100000);  // no more come
        workers = children_of(pid);
        break;
      }
    }
    EXPECT_EQ(workers.size(), cpus == 0 ? 4u : 2u);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    bool all_ended = false;
    for (int tries = 0; tries < 300 && !all_ended; ++tries) {
      all_ended = std::all_of(workers.begin(), workers.end(), ended);
      if (!all_ended) usleep(10000);
    }
    EXPECT_TRUE(all_ended) << "a worker outlived its parent";
    for (pid_t w : workers) kill(w, SIGKILL);  // the test's own children's children only
  }
}

// On a terminal each outcome shows as it is decided: the first line is out
// while the next file (a FIFO whose writer is this test) is still read,
// with one worker (which holds both files) as with two, and from
// hashrun-sum as from hashrun-check.
TEST_F(check, terminal_output_is_line_buffered) {
  ASSERT_EQ(mkfifo((dir_.path() + "/fifo").c_str(), 0600), 0);
  dir_.file("LIST", abc + "  abc\n" + abc + "  fifo\n");
  struct terminal_case {
    std::string program;
    std::vector<std::string> args;  // after -j N
    std::string first_line;
    int status;  // the FIFO reads as empty
  };
  const terminal_case cases[] = {
      {program_, {"sha256", "LIST"}, "abc: OK", 1},
      // Standard input, which this process reads itself, the FIFO: a named
      // FIFO's open would wait for a writer the test may have closed.
      {hashrun_sum_program(), {"sha256", "abc", "-"}, abc + "  abc", 0},
  };
  for (const terminal_case& c : cases) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(c.program + " -j " + jobs);
      int writer = open((dir_.path() + "/fifo").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(master, 0);
      ASSERT_EQ(grantpt(master), 0);
      ASSERT_EQ(unlockpt(master), 0);
      const std::string slave_name = ptsname(master);
      std::vector<std::string> words{c.program, "-j", jobs};
      words.insert(words.end(), c.args.begin(), c.args.end());
      // Through the build's emulator where there is one.
      std::vector<std::string> command = target_command(words);
      std::vector<char*> argv;
      for (auto& word : command) argv.push_back(word.data());
      argv.push_back(nullptr);
      pid_t pid = fork();
      if (pid == 0) {
        int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
        dup2(slave, STDOUT_FILENO);
        // The FIFO as standard input, its read waiting for the test's writer.
        int fifo = open((dir_.path() + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
        if (fifo < 0 || fcntl(fifo, F_SETFL, 0) != 0 || dup2(fifo, STDIN_FILENO) < 0) _exit(126);
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        setenv("HASHRUN_MODULE_PATH", module_path_.c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
      }
      // The line must come while the FIFO is still open for writing; the
      // wait is only a bound on a failing run.
      std::string seen;
      for (int waited = 0; waited < 300 && seen.find(c.first_line) == std::string::npos;
           ++waited) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) == 1) {
          char buffer[256];
          ssize_t n = read(master, buffer, sizeof buffer);
          if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
        }
      }
      EXPECT_NE(seen.find(c.first_line), std::string::npos) << "nothing on the terminal yet";
      close(writer);
      int status = 0;
      waitpid(pid, &status, 0);
      close(master);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    }
  }
}

// A list with no line end at all ends with a message, in bounded memory.
TEST_F(check, list_without_line_ends) {
  expect_run({"sha256", "/dev/zero"}, "",
             w + "/dev/zero: 1: line too long; the rest of the list is not read\n" + w +
                 "/dev/zero: no properly formatted checksum lines found\n",
             1);
  // A good entry, a line past what the reader searches for an end (a hole of
  // zero bytes, 257 MiB, taking no disk), and a wrong digest after it: what
  // was not read cannot pass, so the check fails though every entry read
  // was OK.
  {
    std::ofstream list(dir_.path() + "/LONG", std::ios::binary);
    list << empty << "  empty\n";
    list.seekp((257 << 20), std::ios::cur);
    list << "\n" << wrong << "  abc\n";
  }
  for (const std::vector<std::string>& options : {std::vector<std::string>{},
                                                  std::vector<std::string>{"--quiet"}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"sha256", "LONG"});
    auto r = run(args, in_dir());
    EXPECT_EQ(r.out, options.empty() ? "empty: OK\n" : "");
    EXPECT_TRUE(r.err.starts_with(w + "LONG: 2: line too long; the rest of the list is not read\n"))
        << r.err;
    EXPECT_EQ(r.status, 1);
  }
}

// The lists the peers make by default, checked by hashrun-check as by the
// peer's own -c: the same verdict for each entry (OK, FAILED, or a file
// that is not there), and the same exit status. xxhsum writes GNU lines of
// XXH64 by default, -H0 of XXH32, -H2 of XXH128 and BSD lines tagged XXH3
// with -H3; rhash writes SFV lists of CRC-32 by default, and of CRC-32C
// with --sfv --crc32c.
TEST_F(check, peers_lists_as_their_own_check) {
  dir_.file("other", "other");
  struct peer_case {
    const char* method;
    std::vector<std::string> make;   // the peer's command that writes the list
    std::vector<std::string> check;  // and its own check of it
    std::string wrong_line;          // a line of the form with a wrong digest for abc
    std::string missing_line;        // and one for a missing file
  };
  const peer_case cases[] = {
      {"xxh64", {"xxhsum"}, {"xxhsum", "-c"}, std::string(16, '0') + "  abc\n",
       "44bc2cf5ad770999  gone\n"},
      {"xxh32", {"xxhsum", "-H0"}, {"xxhsum", "-c"}, std::string(8, '0') + "  abc\n",
       "32d153ff  gone\n"},
      {"crc32", {"rhash"}, {"rhash", "-c"}, "abc 00000000\n", "gone 352441C2\n"},
      {"xxh3", {"xxhsum", "-H3"}, {"xxhsum", "-c"}, "XXH3 (abc) = 0000000000000000\n",
       "XXH3 (gone) = 78af5f94892f3950\n"},
      {"xxh128", {"xxhsum", "-H2"}, {"xxhsum", "-c"}, std::string(32, '0') + "  abc\n",
       "06b05ab6733a618578af5f94892f3950  gone\n"},
      {"crc32c", {"rhash", "--sfv", "--crc32c"}, {"rhash", "-c", "--crc32c"}, "abc 00000000\n",
       "gone 364B3FB7\n"},
  };
  // name -> verdict, from either program's lines.
  auto verdicts = [](const std::string& out, const std::string& err) {
    std::map<std::string, std::string> found;
    std::istringstream lines(out + err);
    for (std::string line; std::getline(lines, line);) {
      for (const char* name : {"abc", "other", "gone"}) {
        const std::string n = name;
        if (line.find("'" + n + "'") != std::string::npos ||
            line == n + ": FAILED open or read" ||
            (line.starts_with(n + " ") && line.find("No such file") != std::string::npos))
          found[n] += "missing;";
        else if (line == n + ": OK" || (line.starts_with(n + " ") && line.ends_with(" OK ")))
          found[n] += "OK;";
        else if (line == n + ": FAILED" || (line.starts_with(n + " ") && line.ends_with(" ERR")))
          found[n] += "FAILED;";
      }
    }
    return found;
  };
  for (const peer_case& c : cases) {
    SCOPED_TRACE(c.method);
    if (!on_path(c.make[0])) continue;
    std::vector<std::string> make = c.make;
    make.insert(make.end(), {"abc", "other"});
    std::string list;
    std::istringstream made(run_program(make, in_dir()).out);
    for (std::string line; std::getline(made, line);)
      if (!line.starts_with(";")) list += line + "\n";
    dir_.file("LIST", "; a comment, as rhash writes\n" + list + c.wrong_line + c.missing_line);
    if (!std::string(c.method).starts_with("crc32"))
      dir_.file("LIST", list + c.wrong_line + c.missing_line);
    std::vector<std::string> check = c.check;
    check.push_back("LIST");
    auto theirs = run_program(check, in_dir());
    auto ours = run({c.method, "LIST"}, in_dir());
    const std::map<std::string, std::string> expected = {
        {"abc", "OK;FAILED;"}, {"other", "OK;"}, {"gone", "missing;"}};
    EXPECT_EQ(verdicts(theirs.out, theirs.err), expected) << theirs.out << theirs.err;
    EXPECT_EQ(verdicts(ours.out, ours.err), expected) << ours.out << ours.err;
    EXPECT_EQ(ours.status, theirs.status);
  }
}

// openssl dgst writes "NAME(file)= digest" under its own name for each
// method, which is not coreutils' tag for SHA-2, BLAKE2 or RIPEMD-160 in
// OpenSSL 3: hashrun-check reads the lines of every method the installed
// openssl has, under the name it writes.
TEST_F(check, openssl_lists_of_every_method) {
  if (!on_path("openssl")) GTEST_SKIP() << "openssl is not installed";
  dir_.file("other", "other");
  std::size_t checked = 0;
  for (const method_row& row : all_methods()) {
    if (!module_built(row)) continue;
    for (const peer_tool& peer : row.peers) {
      if (peer.command[0] != "openssl") continue;
      SCOPED_TRACE(peer.label);
      std::vector<std::string> make = peer.command;
      make.insert(make.end(), {"abc", "other"});
      const run_result made = run_program(make, in_dir());
      if (made.status != 0) continue;  // a method this openssl lacks
      dir_.file("LIST", made.out);
      expect_run({row.method, "LIST"}, "abc: OK\nother: OK\n", "", 0, in_dir());
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

// A FIFO that nobody writes is opened without waiting and reads as empty;
// one with a writer is read to the end of what it writes.
TEST_F(check, fifo_entries_do_not_hang) {
  ASSERT_EQ(mkfifo((dir_.path() + "/fifo").c_str(), 0600), 0);
  dir_.file("LIST", abc + "  fifo\n" + abc + "  abc\n" + empty + "  fifo\n");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    expect_run({"-j", jobs, "sha256", "LIST"}, "fifo: FAILED\nabc: OK\nfifo: OK\n",
               w + "WARNING: 1 computed checksum did NOT match\n", 1, in_dir());
  }
  dir_.file("LIST2", abc + "  fifo\n");
  run_options options = in_dir();
  options.env["HASHRUN_MODULE_PATH"] = module_path_;
  auto r = run_program({"sh", "-c",
                        "printf abc > fifo 2>/dev/null & \"$0\" -j 2 sha256 LIST2; s=$?; "
                        "kill $! 2>/dev/null; exit $s",
                        program_},
                       options);
  // The writer may come before or after the open: either way it does not hang.
  EXPECT_TRUE(r.out == "fifo: OK\n" || r.out == "fifo: FAILED\n") << r.out;
}

// Memory does not grow with the list: 300,000 entries take no more than
// 20,000 do (the whole list would be tens of MiB).
TEST_F(check, memory_stays_bounded_by_the_window) {
  auto peak_kib = [&](std::size_t entries, const std::string& line, const char* jobs) {
    const std::string path = dir_.path() + "/BIG";
    {
      std::ofstream out(path, std::ios::binary);
      for (std::size_t i = 0; i < entries; ++i) out << line;
    }
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      setenv("HASHRUN_MODULE_PATH", module_path_.c_str(), 1);
      // Under AddressSanitizer freed memory waits in a quarantine, which
      // would grow with the number of entries checked, not with what is held.
      std::string asan = "quarantine_size_mb=0";
      if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
      setenv("ASAN_OPTIONS", asan.c_str(), 1);
      execl(program_.c_str(), program_.c_str(), "-j", jobs, "--quiet", "sha256", "BIG",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return usage.ru_maxrss;
  };
  const std::string line = abc + "  abc\n";
  long small = peak_kib(20000, line, "4");
  long large = peak_kib(300000, line, "4");
  EXPECT_LT(large, small + 8 * 1024) << "peak KiB: " << small << " for 20,000, " << large
                                     << " for 300,000 entries";
  // Names of 4 KiB (./ repeated, the same file) fill a window of as many
  // entries as short names do; it is bounded in bytes as well (32 jobs
  // would otherwise hold 8,192 of them, 32 MiB).
  std::string long_name;
  while (long_name.size() < 4000) long_name += "./";
  long short_names = peak_kib(10000, line, "32");
  long long_names = peak_kib(10000, abc + "  " + long_name + "abc\n", "32");
  EXPECT_LT(long_names, short_names + 16 * 1024)
      << "peak KiB: " << short_names << " for short names, " << long_names << " for long ones";
}

// hashrun's result line reaches standard output in one write, so lines of
// many hashrun processes writing to one pipe or file never interleave, and
// hashrun-check reads the list they make.
TEST_F(check, lists_made_by_parallel_hashrun_runs) {
  const std::string tree = dir_.path() + "/tree";
  const std::string deep = tree + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
  fs::create_directories(deep);
  std::set<std::string> names;
  for (int i = 0; i < 400; ++i) {
    std::string name = deep + "/" + std::string(100, 'f') + std::to_string(i);
    dir_.file(name.substr(dir_.path().size() + 1), pseudo_random_bytes(i * 13, i));
    names.insert(name);
  }
  run_options options;
  options.env["HASHRUN_MODULE_PATH"] = module_path_;
  const std::string xargs = "find \"$1\" -type f -print0 | xargs -0 -P 16 -n 1 \"$0\" sha256";
  for (const char* sink : {" | cat", " > \"$2\"/SUMS; cat \"$2\"/SUMS"}) {
    SCOPED_TRACE(sink);
    auto r = run_program({"sh", "-c", xargs + std::string(sink), hashrun_program(), tree, dir_.path()}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    std::set<std::string> seen;
    // Each line whole: 64 upper-case digits, a blank, a name of the tree.
    while (std::getline(lines, line)) {
      ASSERT_TRUE(line.size() > 65 && line.find_first_not_of("0123456789ABCDEF") == 64 &&
                  line[64] == ' ' && names.count(line.substr(65)) == 1)
          << line.substr(0, 200);
      seen.insert(line.substr(65));
    }
    EXPECT_EQ(seen, names);
  }
  auto r = run({"--quiet", "sha256", dir_.path() + "/SUMS"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}
#endif

}  // namespace
