// Many hashrun processes with the same method module at once, each on its
// own input: every one must print the digest of its own bytes. Each process
// reads a FIFO that the test feeds in two halves, so all of them are loaded,
// started and half-way through their message at the same moment.
#include "support/method_test.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using namespace test_support;

constexpr int process_count = 16;

class many_processes : public method_with_oracle_test {
 protected:
  void SetUp() override {
    method_with_oracle_test::SetUp();
    // A process that dies early must fail the test, not end it by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
  }
};

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Opens the FIFO for writing once its reader, process `pid`, has opened it;
// -1 when that process ended first or never came within ten seconds.
int open_when_read(const std::string& fifo, pid_t pid) {
  for (int tries = 0; tries < 10000; ++tries) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

TEST_P(many_processes, each_prints_the_digest_of_its_own_input) {
  const auto& m = GetParam();
  struct job {
    std::string content, fifo, out, err, expected;
    pid_t pid = -1;
    int fd = -1;
  };
  std::vector<job> jobs(process_count);
  for (int i = 0; i < process_count; ++i) {
    job& j = jobs[i];
    j.content = pseudo_random_bytes(200000 + 1001 * static_cast<std::size_t>(i), 100 + i);
    j.fifo = dir_.path() + "/in-" + std::to_string(i);
    j.out = dir_.path() + "/out-" + std::to_string(i);
    j.err = dir_.path() + "/err-" + std::to_string(i);
    ASSERT_EQ(mkfifo(j.fifo.c_str(), 0600), 0);
    j.expected = expected_digest(dir_.file("content-" + std::to_string(i), j.content));
    ASSERT_FALSE(j.expected.empty()) << oracle_name() << " failed";
    for (auto& c : j.expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }

  for (auto& j : jobs) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, j.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, j.err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto command = target_command({hashrun_program(), m.method, j.fifo});
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&j.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  for (auto& j : jobs) {
    j.fd = open_when_read(j.fifo, j.pid);
    if (j.fd < 0) kill(j.pid, SIGKILL);  // never came to read: fails below
  }
  for (int half = 0; half < 2; ++half) {
    for (auto& j : jobs) {
      if (j.fd < 0) continue;
      const std::size_t mid = j.content.size() / 2;
      const std::size_t at = half == 0 ? 0 : mid;
      const std::size_t n = half == 0 ? mid : j.content.size() - mid;
      if (!write_all(j.fd, j.content.data() + at, n) || half == 1) {
        close(j.fd);
        j.fd = -1;
      }
    }
  }
  for (int i = 0; i < process_count; ++i) {
    job& j = jobs[i];
    SCOPED_TRACE("process " + std::to_string(i));
    int status = 0;
    ASSERT_EQ(waitpid(j.pid, &status, 0), j.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_whole(j.err);
    EXPECT_EQ(read_whole(j.out), j.expected + " " + j.fifo + "\n");
    EXPECT_EQ(read_whole(j.err), "");
  }
}

INSTANTIATE_TEST_SUITE_P(methods, many_processes, testing::ValuesIn(all_methods()),
                         [](const auto& info) {
                           return test_case_name(info.param.method);
                         });

}  // namespace
