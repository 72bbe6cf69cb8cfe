// A fixture for black-box runs of hashrun whose arguments and expected texts
// name the fixture's files by {name} placeholders.
#pragma once

#include "program.hpp"

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

namespace test_support {

// One row of a table of command lines: the arguments and exactly what the
// program must write and return, and how it is started (its standard
// streams, its environment). `out` and `err` may hold placeholders.
struct command_case {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  run_options options = {};
};

class command_line_test : public testing::Test {
 protected:
  // `text` with each placeholder of files_ replaced by its path.
  std::string expand(std::string text) const;

  // program_ with `args` expanded, finding its modules on module_path_.
  run_result run(std::vector<std::string> args, run_options options = {}) const;

  // Runs `args` and expects exactly `out` and `err`, expanded, and `status`.
  void expect_run(const std::vector<std::string>& args, const std::string& out,
                  const std::string& err, int status, const run_options& options = {}) const;

  // expect_run for each row, the row's name in any failure.
  void expect_cases(std::span<const command_case> cases) const;

  scratch_dir dir_;
  std::map<std::string, std::string> files_;  // "{name}" -> path
  std::string module_path_ = test_module_dir();  // HASHRUN_MODULE_PATH of every run
  std::string program_ = hashrun_program();      // the program every run starts
};

}  // namespace test_support
