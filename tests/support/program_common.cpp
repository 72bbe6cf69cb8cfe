// The parts of the program fixture that are the same on every system.
#include "program.hpp"

#include <filesystem>
#include <random>

namespace test_support {

// The build sets these paths as macros in the host's form; native_path turns them into what the
// system running the tests can open.
std::string hashrun_program() { return native_path(HASHRUN_PROGRAM); }
std::string hashrun_check_program() { return native_path(HASHRUN_CHECK_PROGRAM); }
std::string hashrun_sum_program() { return native_path(HASHRUN_SUM_PROGRAM); }
std::string shipped_module_dir() { return native_path(HASHRUN_SHIPPED_MODULE_DIR); }
std::string test_module_dir() { return native_path(HASHRUN_TEST_MODULE_DIR); }
std::string test_data_dir() { return native_path(HASHRUN_TEST_DATA_DIR); }

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(std::filesystem::path(as_utf8(path_)), ignored);
}

std::string pseudo_random_bytes(std::size_t n, unsigned seed) {
  // The standard fixes this generator's output, so a seed gives the same bytes on every platform,
  // and a shorter result is a prefix of a longer one.
  std::mt19937_64 generator(seed);
  std::string bytes(n, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string first_word(const std::string& line) { return line.substr(0, line.find(' ')); }

}  // namespace test_support
