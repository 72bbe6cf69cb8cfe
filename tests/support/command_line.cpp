/*
 * Turns placeholders into paths in both the arguments and the expected texts, so a table row can
 * be written before its paths are known; each row then takes the same route through one run and
 * three comparisons.
 */
#include "command_line.hpp"

namespace test_support {

std::string command_line_test::expand(std::string text) const {
  for (const auto& [key, value] : files_) {
    // The search resumes after the inserted value, so a value that contains its own key cannot
    // loop forever.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

run_result command_line_test::run(std::vector<std::string> args, run_options options) const {
  args.insert(args.begin(), program_);
  for (auto& a : args) a = expand(a);
  // emplace keeps an existing entry, so a case can set its own module path through its options.
  options.env.emplace("HASHRUN_MODULE_PATH", module_path_);
  return run_program(args, options);
}

void command_line_test::expect_run(const std::vector<std::string>& args, const std::string& out,
                                   const std::string& err, int status,
                                   const run_options& options) const {
  const run_result r = run(args, options);
  EXPECT_EQ(r.out, expand(out));
  EXPECT_EQ(r.err, expand(err));
  EXPECT_EQ(r.status, status);
}

void command_line_test::expect_cases(std::span<const command_case> cases) const {
  for (const command_case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_run(c.args, c.out, c.err, c.status, c.options);
  }
}

}  // namespace test_support
