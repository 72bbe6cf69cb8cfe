// File calls: DosOpenL, DosRead, DosWrite, DosClose over open, read, write
// and close.
//
// Regular files opened for sequential reading are served from the read-ahead
// buffer of read_ahead.hpp, its raw reads being read() repeated on EINTR.
#include "file_identity.hpp"
#include "open_files.hpp"
#include "os2.hpp"
#include "read_ahead.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The lowest descriptor an opened file may have: 0, 1 and 2 are the standard
// streams, and 0 is how the caller says "no handle".
constexpr int first_file_handle = 3;

// One read() of at most `count` bytes, repeated on EINTR: the byte count, or
// -1 with errno set.
ssize_t read_once(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

// read_ahead_raw_read over read_once.
std::int64_t raw_read(std::uintptr_t handle, void* buffer, std::size_t count, APIRET* error) {
  ssize_t n = read_once(static_cast<int>(handle), buffer, count);
  if (n < 0) *error = static_cast<APIRET>(errno);
  return n;
}

void claim_read_ahead(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  read_ahead_claim(static_cast<std::uintptr_t>(fd));
}

// What every open does once it has a descriptor: moves it above the
// standard streams, and reads a sequential file ahead.
APIRET finish_open(int fd, ULONG open_mode, HFILE* file, ULONG* action) {
  if (fd < first_file_handle) {
    // A standard stream was closed when the process started and the kernel
    // reused its number; move the file above the standard streams.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, first_file_handle);
    int saved = errno;
    close(fd);
    if (moved < 0) return static_cast<APIRET>(saved);
    fd = moved;
  }
  if (open_mode & OPEN_FLAGS_SEQUENTIAL) {
    // Advice only: a kernel that ignores it reads the file just the same.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    claim_read_ahead(fd);
  }
  *file = static_cast<HFILE>(fd);
  if (action != nullptr) *action = FILE_EXISTED;
  return NO_ERROR;
}

}  // namespace

APIRET DosOpenL(const char* file_name, HFILE* file, ULONG* action, LONGLONG /*initial_size*/,
                ULONG /*attribute*/, ULONG open_flags, ULONG open_mode,
                void* extended_attributes) {
  if (file_name == nullptr || file == nullptr || extended_attributes != nullptr) return EINVAL;
  // Only opening an existing file for reading is provided: creating,
  // replacing or writing is not something this program ever asks for.
  if (open_flags != (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW)) return EINVAL;
  if ((open_mode & 0x0007) != OPEN_ACCESS_READONLY) return EINVAL;

  const bool no_wait = (open_mode & OPEN_FLAGS_NOWAIT) != 0;
  int fd;
  do {
    fd = open(file_name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (no_wait ? O_NONBLOCK : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return static_cast<APIRET>(errno);
  // O_NONBLOCK served only the open: reads of a FIFO or device still wait
  // for their data, as plain reads do.
  if (no_wait && fcntl(fd, F_SETFL, 0) != 0) {
    int saved = errno;
    close(fd);
    return static_cast<APIRET>(saved);
  }
  return finish_open(fd, open_mode, file, action);
}

APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buffer == nullptr && count != 0)) return EINVAL;
  int fd = static_cast<int>(file);
  if (count != 0 && read_ahead_owns(static_cast<std::uintptr_t>(fd)))
    return read_ahead_read(static_cast<std::uintptr_t>(fd), raw_read,
                           static_cast<unsigned char*>(buffer), count, actual);
  ssize_t n = read_once(fd, buffer, count);
  if (n < 0) return static_cast<APIRET>(errno);
  *actual = static_cast<ULONG>(n);
  return NO_ERROR;
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buffer == nullptr && count != 0)) return EINVAL;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  ULONG done = 0;
  APIRET rc = NO_ERROR;
  while (done < count) {
    ssize_t n = write(static_cast<int>(file), bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing and names no reason would be repeated
      // forever.
      rc = n < 0 ? static_cast<APIRET>(errno) : EIO;
      break;
    }
    done += static_cast<ULONG>(n);
  }
  *actual = done;
  return rc;
}

APIRET DosClose(HFILE file) {
  read_ahead_release(file);
  // close() is not repeated on EINTR: on Linux the descriptor is gone either way.
  return close(static_cast<int>(file)) == 0 ? NO_ERROR : static_cast<APIRET>(errno);
}

APIRET query_file_identity(const char* file_name, bool follow, file_identity* identity) {
  struct stat info;
  if ((follow ? stat(file_name, &info) : lstat(file_name, &info)) != 0)
    return static_cast<APIRET>(errno);
  *identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
               S_ISREG(info.st_mode)};
  return NO_ERROR;
}

APIRET open_identified_file(const char* file_name, const file_identity& seen, bool follow,
                            ULONG open_mode, HFILE* file, bool* same) {
  *same = false;
  if ((open_mode & 0x0007) != OPEN_ACCESS_READONLY) return EINVAL;
  // O_NONBLOCK: the open of a FIFO that took the name does not wait for a
  // writer; O_NOFOLLOW: a link that took the name is not followed where the
  // walk followed none (the open fails with ELOOP).
  int fd;
  do {
    fd = open(file_name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP && !follow) return NO_ERROR;
    return static_cast<APIRET>(errno);
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    int saved = errno;
    close(fd);
    return static_cast<APIRET>(saved);
  }
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_dev) != seen.device ||
      static_cast<std::uint64_t>(info.st_ino) != seen.file) {
    close(fd);
    return NO_ERROR;
  }
  if (fcntl(fd, F_SETFL, 0) != 0) {
    int saved = errno;
    close(fd);
    return static_cast<APIRET>(saved);
  }
  *same = true;
  return finish_open(fd, open_mode, file, nullptr);
}

std::size_t openable_files(std::size_t wanted) {
  std::vector<int> taken;
  taken.reserve(wanted);
  while (taken.size() < wanted) {
    const int fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // With standard error closed, /dev/null stands in for it.
    const int got = fd >= 0 || errno != EBADF ? fd : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (got < 0) break;
    taken.push_back(got);
  }
  for (int fd : taken) close(fd);
  return taken.size();
}
