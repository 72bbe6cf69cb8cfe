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
// What this leaves outside the digest code, for a cached file larger than
// the CPU caches, is about 0.11 to 0.15 s per GiB, nearly all of it the
// kernel's copy out of the page cache (the lower figure when the file came
// from disk and is held in large folios, the higher when it was just written
// and is held in 4 KiB pages), and 0.01 to 0.03 s the copy from the buffer
// to the caller. Half of those reads is waiting for DRAM: reading the same
// 64 KiB over and over takes 0.07 s per GiB. Hiding that wait behind
// the digest computation was tried every way below and lost each time;
// figures are whole-process time of an SHA-1 digest of a cached 1 GiB file
// against this code, medians of alternated runs, noise about 2%:
//  - a memory map instead of read(): no faster in windows of 1 MiB, with or
//    without MAP_POPULATE and prefetching; 0.90 in windows of 4 MiB, but
//    every mapped page counts as resident memory, so the process grows by
//    the window (past md5sum's size), and dropping pages behind by madvise
//    to keep it small costs the gain back; a file that shrinks under a map
//    raises SIGBUS;
//  - a read-only map used only to prefetch the next chunk while the current
//    one is handed out (a prefetch never faults, and every byte still comes
//    from read()): the kernel's copy takes half the time, but a prefetch of
//    a page that is not in the page tables does nothing, and putting pages
//    in and taking them out costs more: 1.01 to 1.17 with the whole file
//    populated at open (and then all of it counted as resident memory),
//    1.17 to 1.29 with the chunk ahead populated and the one behind dropped
//    by madvise, 1.32 to 1.38 with a one-chunk map moved by mmap per chunk;
//  - posix_fadvise(POSIX_FADV_WILLNEED) on the chunk ahead: 1.06, as it only
//    brings pages into the page cache, where they already are;
//  - prefetching the next 4096 bytes of the buffer for the caller's copy:
//    0.97 to 1.03, noise;
//  - a reader thread filling a ring of slots (2 x 64, 4 x 32, 8 x 16 and
//    4 x 64 KiB) handed over by futex: 0.92 to 1.02 in time, but 1.34 to
//    1.48 in user plus system time, a second core kept busy for little;
//  - io_uring reads of the next chunk into a second buffer: 1.07 when the
//    read is done at submission (as it is for cached pages), 1.09 to 1.36
//    in time and 1.60 to 2.02 in user plus system time when forced onto the
//    kernel's worker threads.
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

// 64 KiB. Reading a cached file through buffers of 64 KiB, 128 KiB, 256 KiB,
// 512 KiB and 1 MiB took the same time here (about 0.14 s per GiB, against
// 0.43 s in 4096-byte reads): past 64 KiB the per-call cost is small beside
// the copy itself. Interleaved with SHA-1 hashing, 32 KiB to 256 KiB were
// equal within the noise and 16 KiB was 4% slower. The buffer is resident
// memory once used, so the smallest of the equals is taken; it also stays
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
