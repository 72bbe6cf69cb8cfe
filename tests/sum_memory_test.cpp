// hashrun-sum's memory with ten million names from --files0-from: no more
// than with a hundred thousand, as the names are read while the listing
// goes on and only a bounded window of them is held.
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace test_support;

TEST(sum_memory, flat_for_ten_million_names) {
  scratch_dir dir;
  dir.file("e", "");
  const std::string program = hashrun_sum_program();
  const std::string modules = test_module_dir();
  auto peak_kib = [&](std::size_t names) {
    const std::string path = dir.path() + "/NAMES";
    {
      std::ofstream out(path, std::ios::binary);
      for (std::size_t i = 0; i < names; ++i) out.write("e\0", 2);
    }
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(126);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      setenv("HASHRUN_MODULE_PATH", modules.c_str(), 1);
      std::string asan = "quarantine_size_mb=0";
      if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
      setenv("ASAN_OPTIONS", asan.c_str(), 1);
      execl(program.c_str(), program.c_str(), "-j", "4", "--files0-from=NAMES", "floor",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return usage.ru_maxrss;
  };
  long small = peak_kib(100000);
  long large = peak_kib(10000000);
  EXPECT_LT(large, small + 8 * 1024) << "peak KiB: " << small << " for 100,000 names, " << large
                                     << " for 10,000,000";
}

}  // namespace
