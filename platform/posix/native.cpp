/*
 * Answers the program's questions about files, processors, terminals, characters and names with
 * POSIX calls. Where a function returns an APIRET, the code is errno as the failed call left it,
 * which is why is_missing compares with ENOENT. No state is kept here, but the two character tests
 * follow the process's LC_CTYPE, so use_locale_ctype has to run before them for the user's locale
 * to count.
 */
#include "native.hpp"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <csignal>
#include <fnmatch.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

bool is_missing(APIRET code) { return code == ENOENT; }

bool small_regular_file(HFILE input, std::uint64_t most) {
  struct stat info;
  return fstat(static_cast<int>(input), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) <= most;
}

bool regular_file_size(HFILE input, std::uint64_t* size) {
  struct stat info;
  // Descriptor 0 is refused even when standard input is redirected from a regular file. `*size` is
  // written only on success.
  if (input == 0 || fstat(static_cast<int>(input), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

// pread leaves the descriptor's own position alone, so sequential reads on the same handle go on
// undisturbed. A short count is passed on as it is.
APIRET read_at(HFILE input, void* buffer, ULONG count, std::uint64_t offset, ULONG* actual) {
  *actual = 0;
  ssize_t n;
  do {
    n = pread(static_cast<int>(input), buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return static_cast<APIRET>(errno);
  *actual = static_cast<ULONG>(n);
  return NO_ERROR;
}

long usable_cpus() {
#ifdef __linux__
  // Its affinity mask (taskset, cgroup cpusets), not every CPU online.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  // Also reached when the affinity call fails, as it does where the kernel's mask is larger than
  // cpu_set_t. The answer is at least 1.
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
}

bool is_terminal(int stream) { return isatty(stream) != 0; }

int terminal_columns(int stream) {
  winsize size{};
  if (ioctl(stream, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool write_aside(std::string_view text) {
  pollfd ready{STDERR_FILENO, POLLOUT, 0};
  // The zero timeout asks without waiting: if standard error cannot take bytes now, the text is
  // dropped.
  if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return false;
  // SIGPIPE stays meant for standard output: held back around this write,
  // and taken off when this write raised it.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE pending before the write is not this function's to take off.
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  bool sent = true;
  const int saved = errno;
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = write(STDERR_FILENO, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sent = false;
      break;
    }
    at += static_cast<std::size_t>(n);
  }
  if (!sent && errno == EPIPE && !was_pending) {
    // This must come before the old mask is restored, or the signal would be delivered then.
    const timespec now{0, 0};
    (void)sigtimedwait(&pipe_signal, nullptr, &now);
  }
  errno = saved;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return sent;
}

void use_locale_ctype() { std::setlocale(LC_CTYPE, ""); }

bool single_byte_locale() { return MB_CUR_MAX == 1; }

bool multibyte_printable(std::string_view bytes, std::size_t* length) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  // Invalid and incomplete sequences return (size_t)-1 and -2, both larger than the view's size,
  // so one comparison catches them.
  std::size_t n = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
  if (n == 0 || n > bytes.size() || !std::iswprint(static_cast<wint_t>(wide))) return false;
  *length = n;
  return true;
}

std::filesystem::path to_path(const std::string& name) { return std::filesystem::path(name); }
std::string from_path(const std::filesystem::path& path) { return path.string(); }

bool matches_pattern(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

bool size_to_read(const std::string& name, std::uint64_t* size) {
  struct stat info;
  *size = 0;
  // A missing name or a directory counts as 0 bytes to read; false is left for pipes and devices,
  // whose size is unknown.
  if (stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

APIRET file_system_of(const std::string& name, std::uint64_t* file_system) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return static_cast<APIRET>(errno);
  *file_system = static_cast<std::uint64_t>(info.st_dev);
  return NO_ERROR;
}

std::FILE* create_output_file(const std::string& name, APIRET* code) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) *code = static_cast<APIRET>(errno);
  return file;
}

}  // namespace native
