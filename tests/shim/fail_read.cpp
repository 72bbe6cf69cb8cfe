// LD_PRELOAD shim: read() on a file whose path ends in ".failing" delivers
// HASHRUN_TEST_FAIL_AFTER bytes in all, then fails with the error number
// HASHRUN_TEST_FAIL_ERRNO (EIO when unset). Every other read passes through.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

namespace {

using read_function = ssize_t (*)(int, void*, size_t);

bool is_failing_file(int fd) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  std::string_view path(target, static_cast<std::size_t>(n));
  return path.size() >= 8 && path.substr(path.size() - 8) == ".failing";
}

std::size_t delivered = 0;

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static auto real_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
  if (!is_failing_file(fd)) return real_read(fd, buffer, count);
  const char* limit_text = std::getenv("HASHRUN_TEST_FAIL_AFTER");
  std::size_t limit = limit_text ? std::strtoull(limit_text, nullptr, 10) : 0;
  if (delivered >= limit) {
    const char* errno_text = std::getenv("HASHRUN_TEST_FAIL_ERRNO");
    errno = errno_text ? std::atoi(errno_text) : EIO;
    return -1;
  }
  if (count > limit - delivered) count = limit - delivered;
  ssize_t n = real_read(fd, buffer, count);
  if (n > 0) delivered += static_cast<std::size_t>(n);
  return n;
}
