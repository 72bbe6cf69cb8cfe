// File calls: DosOpenL, DosRead, DosClose over open/read/close.
//
// Read-ahead. The front end reads its input in 4096-byte blocks, and a
// read() system call per block costs several times what the copy itself
// does. So a regular file opened with OPEN_FLAGS_SEQUENTIAL is read from the
// kernel in large chunks into one fixed buffer, and each DosRead is served
// from that buffer by copy. There is one such buffer for the whole process,
// in static storage: the first sequential regular file opened while it is
// free takes it, and its DosClose gives it back; any other handle, standard
// input and files that are not regular files (pipes, terminals, devices,
// where a read must not ask for more than the caller wants) get plain reads.
// Memory use is the same for every file size.
//
// The buffered path keeps the plain read's outcomes: a DosRead delivers less
// than asked only at the end of the file; a failing read() is reported, but
// only after the bytes read before it have been handed out; EINTR is
// repeated; and nothing is remembered about the end of the file, so a file
// that grows is read on, as with plain reads. A file that shrinks while it
// is read gives a shorter input, the bytes already buffered being those the
// file held when they were read.
//
// What the reads cost, and every other way of hiding that cost that was
// measured and lost (memory maps, WILLNEED, a reader thread, io_uring), is
// recorded in docs/performance.md.
#include "os2.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lowest descriptor an opened file may have: 0, 1 and 2 are the standard
// streams, and 0 is how the caller says "no handle".
constexpr int first_file_handle = 3;

// The smallest size past which a larger buffer reads no faster (figures in
// docs/performance.md): the buffer is resident memory once used, and it stays
// well within the L2 cache, which the copies out of it read.
constexpr std::size_t read_ahead_size = 64 * 1024;

alignas(64) unsigned char read_ahead_buffer[read_ahead_size];

struct read_ahead_state {
  int owner = -1;           // descriptor served from the buffer, -1 for none
  std::size_t next = 0;     // first byte not yet handed out
  std::size_t end = 0;      // end of the bytes read into the buffer
  APIRET deferred = NO_ERROR;  // a read failure to report at the next DosRead
};

read_ahead_state read_ahead;

// One read() of at most `count` bytes, repeated on EINTR: the byte count, or
// -1 with errno set.
ssize_t read_once(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

void claim_read_ahead(int fd) {
  if (read_ahead.owner >= 0) return;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  read_ahead = read_ahead_state{};
  read_ahead.owner = fd;
}

// DosRead on the descriptor that owns the buffer: fills the caller's `count`
// bytes from the buffer, refilling it from the kernel as often as needed,
// and stops early only at the end of the file or at a failure.
APIRET buffered_read(int fd, unsigned char* out, ULONG count, ULONG* actual) {
  ULONG done = 0;
  while (done < count) {
    if (read_ahead.next == read_ahead.end) {
      if (read_ahead.deferred != NO_ERROR) {
        if (done > 0) break;  // hand out what came before the failure first
        APIRET code = read_ahead.deferred;
        read_ahead.deferred = NO_ERROR;
        return code;
      }
      ssize_t n;
      if (count - done >= read_ahead_size) {
        // A request at least as large as the buffer gains nothing from it.
        n = read_once(fd, out + done, count - done);
        if (n > 0) {
          done += static_cast<ULONG>(n);
          continue;
        }
      } else {
        n = read_once(fd, read_ahead_buffer, read_ahead_size);
        if (n > 0) {
          read_ahead.next = 0;
          read_ahead.end = static_cast<std::size_t>(n);
        }
      }
      if (n == 0) break;  // end of the file
      if (n < 0) {
        if (done == 0) return static_cast<APIRET>(errno);
        read_ahead.deferred = static_cast<APIRET>(errno);
        break;
      }
    }
    std::size_t available = read_ahead.end - read_ahead.next;
    std::size_t take = count - done < available ? count - done : available;
    std::memcpy(out + done, read_ahead_buffer + read_ahead.next, take);
    read_ahead.next += take;
    done += static_cast<ULONG>(take);
  }
  *actual = done;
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

APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buffer == nullptr && count != 0)) return EINVAL;
  int fd = static_cast<int>(file);
  if (fd == read_ahead.owner && count != 0)
    return buffered_read(fd, static_cast<unsigned char*>(buffer), count, actual);
  ssize_t n = read_once(fd, buffer, count);
  if (n < 0) return static_cast<APIRET>(errno);
  *actual = static_cast<ULONG>(n);
  return NO_ERROR;
}

APIRET DosClose(HFILE file) {
  if (static_cast<int>(file) == read_ahead.owner) read_ahead = read_ahead_state{};
  // close() is not repeated on EINTR: on Linux the descriptor is gone either way.
  return close(static_cast<int>(file)) == 0 ? NO_ERROR : static_cast<APIRET>(errno);
}
