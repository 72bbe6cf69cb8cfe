// LD_PRELOAD shim that makes reads of chosen files go wrong, at a chosen point.
//
// A file whose path ends in ".failing": read() delivers HASHRUN_TEST_FAIL_AFTER
// bytes in all, then fails with the error number HASHRUN_TEST_FAIL_ERRNO (EIO
// when unset).
//
// A file whose path ends in ".changing": once HASHRUN_TEST_CHANGE_AFTER bytes
// have been delivered, the next read() first changes the file on disk, as
// another process could, then reads it as it now is. HASHRUN_TEST_CHANGE is
// "truncate:<size>" (the file is cut to <size> bytes) or "remove" (its name
// is unlinked; the open file lives on), or, for another file, "fifo:<path>"
// (the file at <path> is replaced by a FIFO) or "link:<path>:<target>" (by
// a symbolic link to <target>): a folder walk's later entry changed before
// it is read.
//
// A file whose path ends in ".short": every read() delivers at most
// HASHRUN_TEST_SHORT_READ bytes, as a read cut short by a signal does, so a
// regular file's reads come short long before its end.
//
// pread() (pread64, as a build with 64-bit file offsets calls it) of a
// ".failing" or ".changing" file goes wrong as read() does, counting the bytes delivered by both calls
// together; its calls are taken one at a time, so that a change made by one
// thread's read is seen by every read after it. HASHRUN_TEST_CHANGE may also
// be "append:<size>" (<size> bytes are added at the file's end).
//
// Every other read passes through.
//
// With HASHRUN_TEST_WRITE_LOG set, each write() to standard output is done,
// and then its byte count is appended, one line each, to the file it names.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using read_function = ssize_t (*)(int, void*, size_t);

std::string path_of(int fd) {
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool ends_with(std::string_view path, std::string_view suffix) {
  return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
}

std::size_t number_setting(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::strtoull(text, nullptr, 10) : 0;
}

std::size_t delivered = 0;
bool changed = false;

// Changes the file at `path` as HASHRUN_TEST_CHANGE says.
void change_file(const std::string& path) {
  const char* how = std::getenv("HASHRUN_TEST_CHANGE");
  if (how == nullptr) return;
  std::string_view change(how);
  if (change.starts_with("truncate:")) {
    (void)truncate(path.c_str(), static_cast<off_t>(std::strtoll(how + 9, nullptr, 10)));
  } else if (change == "remove") {
    (void)unlink(path.c_str());
  } else if (change.starts_with("fifo:")) {
    const std::string other(change.substr(5));
    (void)unlink(other.c_str());
    (void)mkfifo(other.c_str(), 0600);
  } else if (change.starts_with("link:")) {
    const std::string_view rest = change.substr(5);
    const std::string other(rest.substr(0, rest.find(':')));
    const std::string target(rest.substr(rest.find(':') + 1));
    (void)unlink(other.c_str());
    (void)symlink(target.c_str(), other.c_str());
  } else if (change.starts_with("append:")) {
    const int out = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out < 0) return;
    const std::string more(std::strtoull(how + 7, nullptr, 10), 'g');
    (void)!write(out, more.data(), more.size());
    close(out);
  }
}

// A ".failing" file: false, with errno set, once HASHRUN_TEST_FAIL_AFTER
// bytes have been delivered; otherwise `count` cut to what is left of them.
bool within_fail_limit(size_t& count) {
  const std::size_t limit = number_setting("HASHRUN_TEST_FAIL_AFTER");
  if (delivered >= limit) {
    const char* errno_text = std::getenv("HASHRUN_TEST_FAIL_ERRNO");
    errno = errno_text ? std::atoi(errno_text) : EIO;
    return false;
  }
  if (count > limit - delivered) count = limit - delivered;
  return true;
}

// A ".changing" file: changed on disk once HASHRUN_TEST_CHANGE_AFTER bytes
// have been delivered, the first time.
void change_once_due(const std::string& path) {
  if (!changed && delivered >= number_setting("HASHRUN_TEST_CHANGE_AFTER")) {
    changed = true;
    change_file(path);
  }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static auto real_read = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
  const std::string path = path_of(fd);
  if (ends_with(path, ".failing")) {
    if (!within_fail_limit(count)) return -1;
  } else if (ends_with(path, ".short")) {
    const std::size_t most = number_setting("HASHRUN_TEST_SHORT_READ");
    if (most > 0 && count > most) count = most;
  } else if (ends_with(path, ".changing")) {
    change_once_due(path);
  } else {
    return real_read(fd, buffer, count);
  }
  ssize_t n = real_read(fd, buffer, count);
  if (n > 0) delivered += static_cast<std::size_t>(n);
  return n;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  static auto real_write =
      reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  ssize_t n = real_write(fd, buffer, count);
  const char* log = std::getenv("HASHRUN_TEST_WRITE_LOG");
  if (fd != 1 || log == nullptr) return n;
  const int saved = errno;
  int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out >= 0) {
    const std::string line = std::to_string(count) + "\n";
    (void)real_write(out, line.data(), line.size());
    close(out);
  }
  errno = saved;
  return n;
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  static auto real_pread = reinterpret_cast<ssize_t (*)(int, void*, size_t, off64_t)>(
      dlsym(RTLD_NEXT, "pread64"));
  const std::string path = path_of(fd);
  if (!ends_with(path, ".failing") && !ends_with(path, ".changing"))
    return real_pread(fd, buffer, count, offset);
  static std::mutex one_at_a_time;
  std::lock_guard hold(one_at_a_time);
  if (ends_with(path, ".failing")) {
    if (!within_fail_limit(count)) return -1;
  } else {
    change_once_due(path);
  }
  ssize_t n = real_pread(fd, buffer, count, offset);
  if (n > 0) delivered += static_cast<std::size_t>(n);
  return n;
}
