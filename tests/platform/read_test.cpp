// The platform's read path: DosRead with read-ahead on sequential regular
// files, and plain reads on everything else. White-box in one respect: a
// handle is the POSIX descriptor, which the tests use to truncate, seek or
// inspect the file behind it.
#include "os2.hpp"
#include "support/program.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr ULONG open_flags = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
// The front end's open mode, and the same without the sequential hint,
// which gives plain reads.
constexpr ULONG sequential = OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY;
constexpr ULONG not_sequential = OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY;

std::vector<unsigned char> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<unsigned char> bytes(n);
  for (auto& b : bytes) b = static_cast<unsigned char>(gen());
  return bytes;
}

class PlatformRead : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HFILE h : open_) (void)DosClose(h);
  }

  std::string write_file(const std::string& name, const std::vector<unsigned char>& bytes) {
    std::string path = (folder_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  HFILE open(const std::string& path, ULONG mode = sequential) {
    HFILE h = 0;
    ULONG action = 0;
    APIRET rc = DosOpenL(path.c_str(), &h, &action, 0, FILE_NORMAL, open_flags, mode, nullptr);
    EXPECT_EQ(rc, NO_ERROR) << path;
    if (rc == NO_ERROR) open_.push_back(h);
    return h;
  }

  void close(HFILE h) {
    EXPECT_EQ(DosClose(h), NO_ERROR);
    std::erase(open_, h);
  }

  test_support::scratch_dir dir_;  // a folder of its own per test
  const fs::path folder_ = dir_.path();
  std::vector<HFILE> open_;
};

// Reads to the end with the given request sizes, used in turn; checks that
// every read but the last delivers all that was asked.
std::vector<unsigned char> read_all(HFILE h, const std::vector<ULONG>& requests) {
  std::vector<unsigned char> got;
  std::vector<unsigned char> buffer;
  for (std::size_t i = 0;; ++i) {
    ULONG want = requests[i % requests.size()];
    buffer.assign(want, 0);
    ULONG actual = 0xFFFFFFFF;
    EXPECT_EQ(DosRead(h, buffer.data(), want, &actual), NO_ERROR);
    EXPECT_LE(actual, want);
    got.insert(got.end(), buffer.begin(), buffer.begin() + actual);
    if (actual < want) {
      // Short only at the end of the file: the next read finds nothing.
      ULONG after = 0xFFFFFFFF;
      EXPECT_EQ(DosRead(h, buffer.data(), want, &after), NO_ERROR);
      EXPECT_EQ(after, 0u) << "a short read of " << actual << " of " << want
                           << " bytes before the end, at offset " << got.size() - actual;
      return got;
    }
  }
}

struct request_case {
  const char* name;
  std::vector<ULONG> sizes;
};

const request_case request_cases[] = {
    {"one_byte", {1}},
    {"front_end_block", {4096}},
    {"odd", {7}},
    {"around_64k", {65535, 65536, 65537}},
    {"larger_than_any_buffer", {3 * 1024 * 1024}},
    {"mixed", {4096, 1, 100000, 63, 4096, 131072, 5}},
};

TEST_F(PlatformRead, SameBytesForEveryRequestSizeWithAndWithoutTheSequentialHint) {
  // Not a multiple of any buffer or block size, so that the end falls mid-way.
  const auto bytes = random_bytes(5 * 65536 + 4096 * 3 + 777, 1);
  const std::string path = write_file("data.bin", bytes);
  for (ULONG mode : {sequential, not_sequential}) {
    for (const auto& c : request_cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == sequential ? ", sequential" : ", plain"));
      HFILE h = open(path, mode);
      EXPECT_TRUE(read_all(h, c.sizes) == bytes);
      close(h);
    }
  }
}

TEST_F(PlatformRead, EmptyFileAndZeroCountRead) {
  const std::string path = write_file("empty.bin", {});
  HFILE h = open(path);
  unsigned char buffer[16];
  ULONG actual = 99;
  EXPECT_EQ(DosRead(h, buffer, 0, &actual), NO_ERROR);
  EXPECT_EQ(actual, 0u);
  actual = 99;
  EXPECT_EQ(DosRead(h, buffer, sizeof buffer, &actual), NO_ERROR);
  EXPECT_EQ(actual, 0u);
}

TEST_F(PlatformRead, TwoSequentialFilesReadInTurnKeepTheirOwnBytes) {
  const auto a = random_bytes(300000, 2);
  const auto b = random_bytes(200001, 3);
  HFILE ha = open(write_file("a.bin", a));
  HFILE hb = open(write_file("b.bin", b));
  std::vector<unsigned char> got_a, got_b;
  unsigned char block[4096];
  for (bool more_a = true, more_b = true; more_a || more_b;) {
    ULONG n = 0;
    if (more_a) {
      ASSERT_EQ(DosRead(ha, block, sizeof block, &n), NO_ERROR);
      got_a.insert(got_a.end(), block, block + n);
      more_a = n != 0;
    }
    if (more_b) {
      ASSERT_EQ(DosRead(hb, block, sizeof block, &n), NO_ERROR);
      got_b.insert(got_b.end(), block, block + n);
      more_b = n != 0;
    }
  }
  EXPECT_TRUE(got_a == a);
  EXPECT_TRUE(got_b == b);
}

// The second open must not take the buffer, with the bytes read ahead for
// the first file still in it.
TEST_F(PlatformRead, FileReadOnAfterASecondIsOpenedKeepsItsBytes) {
  const auto a = random_bytes(200000, 10);
  const auto b = random_bytes(100001, 11);
  HFILE ha = open(write_file("a.bin", a));
  std::vector<unsigned char> got_a(5000);
  ULONG n = 0;
  ASSERT_EQ(DosRead(ha, got_a.data(), 5000, &n), NO_ERROR);
  ASSERT_EQ(n, 5000u);
  HFILE hb = open(write_file("b.bin", b));
  const auto rest = read_all(ha, {4096});
  got_a.insert(got_a.end(), rest.begin(), rest.end());
  EXPECT_TRUE(got_a == a) << got_a.size() << " bytes of " << a.size();
  EXPECT_TRUE(read_all(hb, {4096}) == b);
}

TEST_F(PlatformRead, CloseDropsWhatWasReadAhead) {
  const auto a = random_bytes(200000, 4);
  const auto b = random_bytes(200000, 5);
  const std::string path_b = write_file("b.bin", b);
  HFILE ha = open(write_file("a.bin", a));
  unsigned char block[4096];
  ULONG n = 0;
  ASSERT_EQ(DosRead(ha, block, sizeof block, &n), NO_ERROR);
  ASSERT_EQ(n, sizeof block);
  close(ha);
  // The kernel hands out the lowest free descriptor: b gets a's handle.
  HFILE hb = open(path_b);
  EXPECT_EQ(hb, ha);
  EXPECT_TRUE(read_all(hb, {4096}) == b);
}

TEST_F(PlatformRead, FileThatShrinksWhileReadGivesAPrefixOfItsBytes) {
  const auto bytes = random_bytes(4 * 1024 * 1024, 6);
  for (off_t new_size : {off_t{0}, off_t{100000}, off_t{2 * 1024 * 1024}}) {
    SCOPED_TRACE("shrunk to " + std::to_string(new_size));
    const std::string path = write_file("shrinking.bin", bytes);
    HFILE h = open(path);
    unsigned char block[4096];
    ULONG n = 0;
    ASSERT_EQ(DosRead(h, block, sizeof block, &n), NO_ERROR);
    ASSERT_EQ(n, sizeof block);
    std::vector<unsigned char> got(block, block + n);
    ASSERT_EQ(truncate(path.c_str(), new_size), 0);
    std::vector<unsigned char> rest = read_all(h, {4096});
    got.insert(got.end(), rest.begin(), rest.end());
    // What was buffered before the cut may still come; nothing past the
    // original bytes, and none of them changed.
    EXPECT_LT(got.size(), bytes.size());
    EXPECT_GE(got.size(), static_cast<std::size_t>(new_size));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    close(h);
  }
}

TEST_F(PlatformRead, FileThatGrowsAfterItsEndIsReadOn) {
  const auto first = random_bytes(10000, 7);
  const auto more = random_bytes(5000, 8);
  const std::string path = write_file("growing.bin", first);
  HFILE h = open(path);
  EXPECT_TRUE(read_all(h, {4096}) == first);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
  }
  EXPECT_TRUE(read_all(h, {4096}) == more);
}

// /proc/self/mem is a regular file (so it is read ahead) whose reads fail
// with EIO at addresses that are not mapped: a read that starts on mapped
// pages and runs into a hole delivers the mapped part, and the next one
// fails. That is a real failure of the kernel's read in the middle of the
// data, without a test seam.
class PlatformReadFailure : public PlatformRead,
                            public ::testing::WithParamInterface<ULONG> {};

TEST_P(PlatformReadFailure, BytesReadBeforeTheFailureComeFirstThenTheError) {
  const ULONG request = GetParam();
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t mapped = 2 * page;
  auto* area = static_cast<unsigned char*>(
      mmap(nullptr, mapped + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(munmap(area + mapped, page), 0);  // the hole after the data
  const auto pattern = random_bytes(mapped, 9);
  std::copy(pattern.begin(), pattern.end(), area);

  HFILE h = 0;
  ULONG action = 0;
  if (DosOpenL("/proc/self/mem", &h, &action, 0, FILE_NORMAL, open_flags, sequential, nullptr) !=
      NO_ERROR) {
    munmap(area, mapped);
    GTEST_SKIP() << "/proc/self/mem cannot be opened here";
  }
  open_.push_back(h);
  // Under a user-mode emulator (qemu-user) the file shows the emulator's own
  // memory, at addresses other than this program's.
  unsigned char probe[16] = {};
  if (pread(static_cast<int>(h), probe, sizeof probe,
            static_cast<off_t>(reinterpret_cast<std::uintptr_t>(area))) != sizeof probe ||
      !std::equal(probe, probe + sizeof probe, area)) {
    munmap(area, mapped);
    GTEST_SKIP() << "/proc/self/mem does not show this program's memory here (an emulator?)";
  }
  ASSERT_EQ(lseek(static_cast<int>(h), static_cast<off_t>(reinterpret_cast<std::uintptr_t>(area)),
                  SEEK_SET),
            static_cast<off_t>(reinterpret_cast<std::uintptr_t>(area)));

  std::vector<unsigned char> got, buffer(request);
  APIRET rc = NO_ERROR;
  for (int reads = 0; reads < 100; ++reads) {
    ULONG n = 0;
    rc = DosRead(h, buffer.data(), request, &n);
    if (rc != NO_ERROR) break;
    ASSERT_NE(n, 0u) << "the failure was taken for the end of the file";
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  EXPECT_EQ(rc, static_cast<APIRET>(EIO));
  EXPECT_TRUE(got == pattern) << got.size() << " bytes before the error, " << mapped << " mapped";
  munmap(area, mapped);
}

INSTANTIATE_TEST_SUITE_P(RequestSizes, PlatformReadFailure, ::testing::Values(4096u, 10000u),
                         [](const auto& info) { return "request_" + std::to_string(info.param); });

TEST_F(PlatformRead, DirectoryReadFailsWithItsErrorNumber) {
  HFILE h = open(folder_.string());
  unsigned char block[4096];
  ULONG n = 0;
  EXPECT_EQ(DosRead(h, block, sizeof block, &n), static_cast<APIRET>(EISDIR));
}

TEST_F(PlatformRead, PipeOpenedSequentiallyDeliversWhatIsThereWithoutWaitingForMore) {
  const std::string path = (folder_ / "fifo").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  int writer_fd = -1;
  std::thread writer([&] {
    writer_fd = ::open(path.c_str(), O_WRONLY);
    if (writer_fd >= 0) (void)!write(writer_fd, "hello", 5);
  });
  HFILE h = open(path);  // blocks until the writer has opened its end
  writer.join();
  ASSERT_GE(writer_fd, 0);
  // A read that waited to fill a read-ahead buffer would block here while
  // the writer keeps its end open; the alarm turns that into a failure.
  alarm(10);
  unsigned char block[4096];
  ULONG n = 0;
  EXPECT_EQ(DosRead(h, block, sizeof block, &n), NO_ERROR);
  alarm(0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), n), "hello");
  ::close(writer_fd);
}

// A signal handler installed without SA_RESTART, as a module may install
// one, makes a read that waits on a slow writer fail with EINTR; DosRead
// repeats the read and delivers what the writer sends.
TEST_F(PlatformRead, ReadInterruptedByASignalIsRepeated) {
  const std::string path = (folder_ / "slow-fifo").string();
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  struct sigaction action = {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  struct sigaction before = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  const pthread_t reader = pthread_self();
  int writer_fd = -1;
  std::thread writer([&] {
    writer_fd = ::open(path.c_str(), O_WRONLY);
    // The reader is waiting in its read by now; each signal interrupts it.
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pthread_kill(reader, SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (writer_fd >= 0) (void)!write(writer_fd, "late", 4);
  });
  HFILE h = open(path);  // blocks until the writer has opened its end
  unsigned char block[4096];
  ULONG n = 0;
  const APIRET rc = DosRead(h, block, sizeof block, &n);
  writer.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), n), "late");
  if (writer_fd >= 0) ::close(writer_fd);
}

}  // namespace
