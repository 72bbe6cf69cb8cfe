// The real program under valgrind's memcheck, on each of its main paths:
// no invalid access, no use of an undefined value, no definitely lost
// memory, and the same output and exit status as without valgrind.
#include "support/program.hpp"
#include "support/sanitizer.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace test_support;

// Chosen so that it can never be the program's own status in these runs.
constexpr int memcheck_error_status = 99;

struct memcheck_case {
  const char* name;
  std::vector<std::string> args;  // after the program; "{abc}" is a file holding "abc"
  std::string input;              // standard input
  std::string out;
  std::string err;
  int status;
};

const std::string abc_md5 = "900150983CD24FB0D6963F7D28E17F72";

const memcheck_case cases[] = {
    {"file", {"md5", "{abc}"}, "", abc_md5 + " {abc}\n", "", 0},
    {"case_option", {"case", "md5", "{abc}"}, "", "900150983cd24fb0d6963f7d28e17f72 {abc}\n", "",
     0},
    {"standard_input", {"md5", "-"}, "abc", abc_md5 + " -\n", "", 0},
    {"missing_file", {"md5", "{abc}.missing"}, "", "", "{abc}.missing No such file or directory\n",
     ENOENT},
    {"unknown_method", {"nosuch", "{abc}"}, "", "", "XNOSUCH.DLL No such file or directory\n", 2},
    {"usage", {"md5"}, "", "Usage: {prog} [case] <method> <file> ", "", 1},
};

std::string expand(std::string text, const std::string& key, const std::string& value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

TEST(memcheck, main_paths_of_the_program) {
#ifdef HASHRUN_SANITIZED
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
#endif
  if (!on_path("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  scratch_dir dir;
  const std::string abc = dir.file("abc", "abc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {
        "valgrind", "--tool=memcheck", "--quiet",
        "--error-exitcode=" + std::to_string(memcheck_error_status),
        "--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
        hashrun_program()};
    for (const auto& a : c.args) argv.push_back(expand(a, "{abc}", abc));
    run_options options;
    options.input = c.input;
    options.env["HASHRUN_MODULE_PATH"] = std::nullopt;  // the program's own module folder
    auto r = run_program(argv, options);
    EXPECT_EQ(r.out, expand(expand(c.out, "{abc}", abc), "{prog}", hashrun_program()));
    EXPECT_EQ(r.err, expand(c.err, "{abc}", abc));  // memcheck's reports would be here
    EXPECT_EQ(r.status, c.status);
  }
}

}  // namespace
