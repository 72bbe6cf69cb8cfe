// The one read-ahead buffer (read_ahead.hpp). What the reads cost, and every
// other way of hiding that cost that was measured and lost (memory maps,
// WILLNEED, a reader thread, io_uring), is recorded in docs/performance.md.
#include "read_ahead.hpp"

#include <cstring>

namespace {

// The smallest size past which a larger buffer reads no faster (figures in
// docs/performance.md): the buffer is resident memory once used, and it stays
// well within the L2 cache, which the copies out of it read.
constexpr std::size_t read_ahead_size = 64 * 1024;

alignas(64) unsigned char read_ahead_buffer[read_ahead_size];

struct read_ahead_state {
  bool owned = false;          // whether `owner` is served from the buffer
  std::uintptr_t owner = 0;    // the handle served from the buffer
  std::size_t next = 0;        // first byte not yet handed out
  std::size_t end = 0;         // end of the bytes read into the buffer
  APIRET deferred = NO_ERROR;  // a read failure to report at the next DosRead
};

read_ahead_state read_ahead;

}  // namespace

void read_ahead_claim(std::uintptr_t handle) {
  if (read_ahead.owned) return;
  read_ahead = read_ahead_state{};
  read_ahead.owned = true;
  read_ahead.owner = handle;
}

bool read_ahead_owns(std::uintptr_t handle) {
  return read_ahead.owned && read_ahead.owner == handle;
}

void read_ahead_release(std::uintptr_t handle) {
  if (read_ahead_owns(handle)) read_ahead = read_ahead_state{};
}

APIRET read_ahead_read(std::uintptr_t handle, read_ahead_raw_read raw_read, unsigned char* out,
                       ULONG count, ULONG* actual) {
  ULONG done = 0;
  while (done < count) {
    if (read_ahead.next == read_ahead.end) {
      if (read_ahead.deferred != NO_ERROR) {
        if (done > 0) break;  // hand out what came before the failure first
        APIRET code = read_ahead.deferred;
        read_ahead.deferred = NO_ERROR;
        return code;
      }
      APIRET error = NO_ERROR;
      std::int64_t n;
      if (count - done >= read_ahead_size) {
        // A request at least as large as the buffer gains nothing from it.
        n = raw_read(handle, out + done, count - done, &error);
        if (n > 0) {
          done += static_cast<ULONG>(n);
          continue;
        }
      } else {
        n = raw_read(handle, read_ahead_buffer, read_ahead_size, &error);
        if (n > 0) {
          read_ahead.next = 0;
          read_ahead.end = static_cast<std::size_t>(n);
        }
      }
      if (n == 0) break;  // end of the file
      if (n < 0) {
        if (done == 0) return error;
        read_ahead.deferred = error;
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
