// The method of a check seen from outside: -a, the method of each BSD line
// from its tag (-a auto, or the method left out), lists made by the peers
// that write tagged lines (openssl dgst, the coreutils tools' --tag, xxhsum
// --tag, rhash --bsd) checked against their verdicts, --file, and
// --list-methods. Exact standard output, standard error and exit status.
#include "support/command_line.hpp"
#include "support/methods.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace test_support;
namespace fs = std::filesystem;

// Digests of "abc" and of the empty message: FIPS 180-4's and RFC 1321's
// examples, and RFC 7693's BLAKE2b-512 of "abc".
const std::string sha256_abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string sha256_empty =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string md5_abc = "900150983cd24fb0d6963f7d28e17f72";
const std::string md5_empty = "d41d8cd98f00b204e9800998ecf8427e";
const std::string blake2b_abc =
    "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
    "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923";
const std::string w = "hashrun-check: ";
const char* const job_counts[] = {"1", "4"};

class check_methods : public command_line_test {
 protected:
  void SetUp() override {
    program_ = hashrun_check_program();
    dir_.file("a", "abc");
    dir_.file("e", "");
  }
  run_options in_dir() const {
    run_options options;
    options.working_dir = dir_.path();
    return options;
  }
  // Each case with one job and with four workers: the same output.
  void expect_in_dir(std::span<const command_case> cases) const {
    for (const command_case& c : cases)
      for (const char* jobs : job_counts) {
        SCOPED_TRACE(std::string(c.name) + " -j " + jobs);
        std::vector<std::string> args{"-j", jobs};
        args.insert(args.end(), c.args.begin(), c.args.end());
        expect_run(args, c.out, c.err, c.status, in_dir());
      }
  }
};

// sha256, md5 and BLAKE2b lines, OpenSSL 3's name of SHA-256, an untagged
// line and a tag no method has.
const std::string mixed_list = "SHA256 (a) = " + sha256_abc + "\n" +  // 1
                               "MD5 (e) = " + md5_empty + "\n" +      // 2
                               "BLAKE2b (a) = " + blake2b_abc + "\n" +  // 3
                               "SHA2-256(e)= " + sha256_abc + "\n" +  // 4: no match
                               sha256_abc + "  a\n" +                 // 5: untagged
                               "FOO (a) = 00\n" +                     // 6: unknown tag
                               "md5 (a) = " + md5_abc + "\n";         // 7

TEST_F(check_methods, method_of_each_line_from_its_tag) {
  dir_.file("LIST", mixed_list);
  dir_.file("UNTAGGED", sha256_abc + "  a\n" + sha256_empty + "  e\n");
  dir_.file("UNKNOWN_TAG", "FOO (a) = 00\n");
  dir_.file("MD5_SHA1", "MD5-SHA1(a)= " + md5_abc + std::string(40, '0') + "\n" + "SHA256 (a) = " +
                            sha256_abc + "\n");
  // A file named as a method of the table is that method, not a list.
  dir_.file("md5", "MD5 (a) = " + md5_abc + "\n");
  const std::string mixed_out = "a: OK\ne: OK\na: OK\ne: FAILED\na: OK\n";
  const std::string mixed_err = w + "LIST: 5: untagged line: its method is not given (-a METHOD)\n" +
                                w + "WARNING: 2 lines are improperly formatted\n" + w +
                                "WARNING: 1 computed checksum did NOT match\n";
  const command_case cases[] = {
      {"auto", {"-a", "auto", "LIST"}, mixed_out, mixed_err, 1},
      {"auto_in_any_case", {"--algorithm=AUTO", "LIST"}, mixed_out, mixed_err, 1},
      {"method_left_out", {"LIST"}, mixed_out, mixed_err, 1},
      {"file_named_as_a_method", {"md5", "LIST"}, "e: OK\na: OK\n",
       w + "WARNING: 5 lines are improperly formatted\n", 0},
      {"warn_names_the_lines", {"-w", "LIST"}, mixed_out,
       w + "LIST: 5: untagged line: its method is not given (-a METHOD)\n" + w +
           "LIST: 5: improperly formatted checksum line\n" + w +
           "LIST: 6: improperly formatted checksum line\n" + w +
           "WARNING: 2 lines are improperly formatted\n" + w +
           "WARNING: 1 computed checksum did NOT match\n",
       1},
      // One method for every line: the others are improperly formatted.
      {"one_method", {"-a", "sha256", "LIST"}, "a: OK\ne: FAILED\na: OK\n",
       w + "WARNING: 4 lines are improperly formatted\n" + w +
           "WARNING: 1 computed checksum did NOT match\n",
       1},
      {"untagged_lines_only", {"-a", "auto", "UNTAGGED"}, "",
       w + "UNTAGGED: 1: untagged line: its method is not given (-a METHOD)\n" + w +
           "UNTAGGED: no properly formatted checksum lines found\n",
       1},
      {"unknown_tag", {"UNKNOWN_TAG"}, "", w + "UNKNOWN_TAG: no properly formatted checksum lines found\n",
       1},
      // Refused, and the list fails whatever --strict says.
      {"md5_sha1_line", {"MD5_SHA1"}, "a: OK\n",
       w + "MD5_SHA1: 1: MD5-SHA1 (OpenSSL's MD5 and SHA-1 side by side) is not supported\n" + w +
           "WARNING: 1 line is improperly formatted\n",
       1},
      {"md5_sha1_method", {"-a", "MD5-SHA1", "LIST"}, "",
       w + "MD5-SHA1 (OpenSSL's MD5 and SHA-1 side by side) is not supported\n", 2},
      {"list_is_standard_input_by_option", {"-a", "auto"}, "",
       w + "'standard input': no properly formatted checksum lines found\n", 1},
  };
  expect_in_dir(cases);
}

TEST_F(check_methods, sum_check_takes_the_method_options) {
  dir_.file("LIST", mixed_list);
  program_ = hashrun_sum_program();
  const std::string s = "hashrun-sum: ";
  const std::string try_help = "Try 'hashrun-sum --help' for more information.\n";
  const command_case cases[] = {
      {"check_auto", {"-c", "-a", "auto", "LIST"}, "a: OK\ne: OK\na: OK\ne: FAILED\na: OK\n",
       s + "LIST: 5: untagged line: its method is not given (-a METHOD)\n" + s +
           "WARNING: 2 lines are improperly formatted\n" + s +
           "WARNING: 1 computed checksum did NOT match\n",
       1},
      {"check_file", {"-c", "--file=e", "LIST"}, "e: OK\ne: FAILED\n",
       s + "LIST: 5: untagged line: its method is not given (-a METHOD)\n" + s +
           "WARNING: 2 lines are improperly formatted\n" + s +
           "WARNING: 1 computed checksum did NOT match\n",
       1},
      {"sum_by_option", {"-a", "md5", "a"}, md5_abc + "  a\n", "", 0},
      {"auto_without_check", {"-a", "auto", "a"}, "",
       s + "--algorithm=auto is meaningful only when verifying checksums\n" + try_help, 2},
      {"file_without_check", {"--file=a", "md5", "a"}, "",
       s + "the --file option is meaningful only when verifying checksums\n" + try_help, 2},
      {"unknown_method", {"sha265", "a"}, "",
       s + "unknown method 'sha265'; the methods are listed by --list-methods\n", 2},
  };
  expect_in_dir(cases);
}

TEST_F(check_methods, file_option_checks_only_the_names_given) {
  dir_.file("LIST", "SHA256 (a) = " + sha256_abc + "\nSHA256 (missing) = " + sha256_abc +
                        "\nSHA256 (e) = " + sha256_abc + "\n");
  const command_case cases[] = {
      {"listed", {"--file=a", "sha256", "LIST"}, "a: OK\n", "", 0},
      {"listed_twice_asked", {"--file=e", "--file=a", "sha256", "LIST"}, "a: OK\ne: FAILED\n",
       w + "WARNING: 1 computed checksum did NOT match\n", 1},
      // Reported after the list's outcomes, before its summary.
      {"not_listed", {"--file=a", "--file=nothere", "sha256", "LIST"},
       "a: OK\nnothere: NOT LISTED\n", "", 1},
      {"not_listed_status", {"--status", "--file=a", "--file=nothere", "sha256", "LIST"}, "", "",
       1},
      {"not_listed_ignore_missing", {"--ignore-missing", "--file=a", "--file=nothere", "sha256",
                                     "LIST"},
       "a: OK\nnothere: NOT LISTED\n", "", 1},
      {"listed_but_missing", {"--file=missing", "sha256", "LIST"}, "missing: FAILED open or read\n",
       w + "missing: No such file or directory\n" + w +
           "WARNING: 1 listed file could not be read\n",
       1},
      {"listed_but_missing_ignored", {"--ignore-missing", "--file=missing", "sha256", "LIST"}, "",
       w + "LIST: no file was verified\n", 1},
      // Each list answers for itself.
      {"two_lists", {"--file=a", "sha256", "LIST", "LIST"}, "a: OK\na: OK\n", "", 0},
      {"by_tag", {"--file=a", "LIST"}, "a: OK\n", "", 0},
  };
  expect_in_dir(cases);
}

#ifndef _WIN32
// A peer's command for a tagged list of `files`, from the command the table
// gives for one untagged digest; empty where the peer writes none.
std::vector<std::string> tagged_command(const peer_tool& peer, const method_row& row) {
  std::vector<std::string> argv;
  const std::string& tool = peer.command[0];
  for (const std::string& word : peer.command)
    if (word != "--simple" && word != "--untagged") argv.push_back(word);
  if (tool == "rhash") argv.push_back("--bsd");
  else if (tool == "xxhsum" || tool == row.coreutils) argv.push_back("--tag");
  else if (tool != "openssl" && tool != "cksum") return {};
  return argv;
}

bool on_path(const std::string& tool) {
  return run_program({"sh", "-c", "command -v " + tool + " >/dev/null"}).status == 0;
}

// Each peer's tagged list of two files, the second changed after the list
// was made, checked with -a auto and with the method left out: the first
// matches, the second does not, as cksum -c finds where coreutils has the
// method. Then every list in one, each line by its own method's module.
TEST_F(check_methods, peers_tagged_lists) {
  dir_.file("b", "hello\n");
  const bool have_cksum = on_path("cksum");
  std::string all_lists, all_out;
  std::size_t lists = 0;
  for (const method_row& row : all_methods()) {
    if (!module_built(row)) continue;
    for (const peer_tool& peer : row.peers) {
      const std::vector<std::string> command = tagged_command(peer, row);
      if (command.empty() || !on_path(command[0])) continue;
      SCOPED_TRACE(row.method + ": " + peer.label);
      dir_.file("b", "hello\n");
      std::vector<std::string> argv = command;
      argv.insert(argv.end(), {"a", "b"});
      run_result made = run_program(argv, in_dir());
      // OpenSSL without its legacy provider has no MD4 nor Whirlpool.
      if (made.status != 0 || std::count(made.out.begin(), made.out.end(), '\n') != 2) continue;
      dir_.file("LIST", made.out);
      dir_.file("b", "changed\n");
      const std::string err = w + "WARNING: 1 computed checksum did NOT match\n";
      for (const char* jobs : job_counts) {
        expect_run({"-j", jobs, "-a", "auto", "LIST"}, "a: OK\nb: FAILED\n", err, 1, in_dir());
        expect_run({"-j", jobs, "LIST"}, "a: OK\nb: FAILED\n", err, 1, in_dir());
      }
      const bool coreutils_list = command[0] == row.coreutils || command[0] == "cksum";
      if (have_cksum && coreutils_list) {
        run_result peer_check = run_program({"cksum", "-c", "LIST"}, in_dir());
        run_result ours = run({"LIST"}, in_dir());
        EXPECT_EQ(ours.out, peer_check.out);
        EXPECT_EQ(ours.status, peer_check.status);
      }
      all_lists += made.out;
      all_out += "a: OK\nb: FAILED\n";
      ++lists;
    }
  }
  if (lists == 0) GTEST_SKIP() << "no peer that writes tagged lines is installed";
  dir_.file("ALL", all_lists);
  const std::string err = w + "WARNING: " + std::to_string(lists) +
                          (lists == 1 ? " computed checksum did NOT match\n"
                                      : " computed checksums did NOT match\n");
  for (const char* jobs : job_counts) {
    SCOPED_TRACE(std::string("all lists in one, -j ") + jobs);
    expect_run({"-j", jobs, "ALL"}, all_out, err, 1, in_dir());
  }
}
#endif

// One line per method of the table whose module is found, in the table's
// order; the others on standard error. Both companions.
TEST_F(check_methods, list_methods) {
  std::string out, err_rest;
  std::vector<std::string> missing;
  const std::string shipped = fs::canonical(shipped_module_dir()).string();
  for (const method_row& row : all_methods()) {
    if (!module_built(row)) {
      missing.push_back(row.method + ": module " + row.module + " not found\n");
      continue;
    }
    out += row.method + " " + row.module + " " + std::to_string(row.digest_bytes) + " " +
           row.tags + " " + shipped + "\n";
  }
  for (const std::string& program : {hashrun_check_program(), hashrun_sum_program()}) {
    program_ = program;
    const std::string name = program == hashrun_check_program() ? "hashrun-check: " : "hashrun-sum: ";
    std::string err;
    for (const std::string& m : missing) err += name + m;
    run_options options;
    options.env["HASHRUN_MODULE_PATH"] = "";
    SCOPED_TRACE(name);
    expect_run({"--list-methods"}, out, err, 0, options);
  }
}

#ifndef _WIN32
// A module the search finds first in a folder others may write is refused,
// and named so; one in a trusted folder is listed with that folder.
TEST_F(check_methods, list_methods_names_the_folder_and_the_refused) {
  const std::string open_folder = dir_.path() + "/open", own_folder = dir_.path() + "/own";
  fs::create_directory(open_folder);
  fs::create_directory(own_folder);
  fs::copy_file(shipped_module_dir() + "/XMD5.DLL", open_folder + "/XMD5.DLL");
  fs::copy_file(shipped_module_dir() + "/XSHA1.DLL", own_folder + "/XSHA1.DLL");
  ASSERT_EQ(chmod(open_folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(own_folder.c_str(), 0755), 0);
  run_options options;
  options.env["HASHRUN_MODULE_PATH"] = open_folder + ":" + own_folder;
  run_result r = run({"--list-methods"}, options);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            w + "md5: module XMD5.DLL refused by the trust rule\n");
  EXPECT_EQ(r.out.find("md5 "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.starts_with("sha1 XSHA1.DLL 20 SHA1 " + own_folder + "\n")) << r.out;
  EXPECT_EQ(r.status, 0);
}
#endif

}  // namespace
