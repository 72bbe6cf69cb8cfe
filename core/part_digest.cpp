#include "part_digest.hpp"

#include "native.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The parts whose states may wait to be joined: a thread takes a part only
// this many ahead of the first one not yet joined, so the states take
// window * 64 bytes whatever the file's size, and a slow read holds the
// others back by at most that much.
constexpr std::uint64_t window = 1024;

// Reads `count` bytes at `offset` into `buffer`, until they are all there,
// a read delivers nothing (the end of the file) or a read fails.
APIRET fill_at(HFILE input, unsigned char* buffer, ULONG count, std::uint64_t offset,
               ULONG* have) {
  *have = 0;
  while (*have < count) {
    ULONG got = 0;
    if (APIRET rc = native::read_at(input, buffer + *have, count - *have, offset + *have, &got);
        rc != NO_ERROR)
      return rc;
    if (got == 0) break;
    *have += got;
  }
  return NO_ERROR;
}

// The sequential read again, from the file's start, by offset: on Windows a
// read at an offset has moved the file pointer, so the file's own position
// no longer says where its start is.
APIRET digest_from_start(HFILE input, const method_entries& entries, read_block block,
                         message_buffer message) {
  entries.init();
  std::uint64_t offset = 0;
  ULONG have = 0;
  while (true) {
    if (APIRET rc = fill_at(input, block.data(), block_size, offset, &have); rc != NO_ERROR)
      return rc;
    offset += have;
    if (have < block_size) break;
    entries.update(block.data(), block_size);
  }
  entries.update(block.data(), have);
  entries.result(message.data());
  return NO_ERROR;
}

struct aligned_free {
  void operator()(unsigned char* p) const { ::operator delete(p, std::align_val_t{64}); }
};
using part_buffer = std::unique_ptr<unsigned char, aligned_free>;

// What the part threads and the joining thread share. `next` is the next
// part to read, `joined` the parts the context has taken; the state of part
// i is in slot i % window, `ready` when its part is digested.
struct part_run {
  part_run(HFILE in, const part_entries& entries, std::uint64_t bytes, std::uint64_t parts_count)
      : input(in), parts(entries), part_bytes(bytes), count(parts_count) {}
  HFILE input;
  const part_entries& parts;
  std::uint64_t part_bytes;
  std::uint64_t count;  // of parts
  std::mutex lock;
  std::condition_variable may_read, may_join;
  std::uint64_t next = 0, joined = 0;
  std::vector<unsigned char> states = std::vector<unsigned char>(window * HASHRUN_PART_STATE_BYTES);
  std::vector<char> ready = std::vector<char>(window);
  bool stop = false;
  bool changed = false;  // a part came short: the file shrank
  APIRET error = NO_ERROR;
  std::uint64_t error_part = 0;
};

void read_parts(part_run& run, unsigned char* buffer) {
  std::unique_lock hold(run.lock);
  while (true) {
    run.may_read.wait(hold, [&] {
      return run.stop || run.next >= run.count || run.next < run.joined + window;
    });
    if (run.stop || run.next >= run.count) return;
    const std::uint64_t part = run.next++;
    hold.unlock();
    const std::uint64_t offset = part * run.part_bytes;
    unsigned char* state = run.states.data() + (part % window) * HASHRUN_PART_STATE_BYTES;
    ULONG have = 0;
    const APIRET rc =
        fill_at(run.input, buffer, static_cast<ULONG>(run.part_bytes), offset, &have);
    const bool whole = rc == NO_ERROR && have == run.part_bytes;
    if (whole) run.parts.part(buffer, run.part_bytes, offset, state);
    hold.lock();
    if (rc != NO_ERROR) {
      // The first part's error in file order, whichever thread saw its own
      // first.
      if (run.error == NO_ERROR || part < run.error_part) {
        run.error = rc;
        run.error_part = part;
      }
      run.stop = true;
    } else if (!whole) {
      run.changed = true;
      run.stop = true;
    } else {
      run.ready[part % window] = 1;
    }
    run.may_join.notify_one();
    if (run.stop) run.may_read.notify_all();
  }
}

// Joins the parts' states into the context in order, in runs of those
// ready, while the threads read on. Returns when all are joined or a part
// failed.
void join_parts(part_run& run, const read_watch* watch) {
  std::unique_lock hold(run.lock);
  while (run.joined < run.count) {
    run.may_join.wait(hold, [&] { return run.stop || run.ready[run.joined % window] != 0; });
    if (run.stop) return;
    const std::uint64_t slot = run.joined % window;
    std::uint64_t n = 0;
    while (run.joined + n < run.count && slot + n < window && run.ready[slot + n] != 0) ++n;
    hold.unlock();
    run.parts.join(run.states.data() + slot * HASHRUN_PART_STATE_BYTES, static_cast<ULONG>(n),
                   run.part_bytes);
    hold.lock();
    std::fill_n(run.ready.begin() + static_cast<std::ptrdiff_t>(slot), n, 0);
    run.joined += n;
    run.may_read.notify_all();
    if (watch != nullptr) {
      // Told on this thread, the caller's, as a sequential read tells it.
      const std::uint64_t done = run.joined * run.part_bytes;
      hold.unlock();
      watch->read(watch->context, done);
      hold.lock();
    }
  }
}

// The outcome of the part path: digested, failed with `error`, or to be
// read again sequentially.
enum class part_outcome { digested, failed, again };

// After the parts, the rest of the file from `offset` to `size` (at least
// one byte) through DIGESTUPDATE in blocks, with the short last block
// (possibly of 0 bytes) after a read at `size` has found the end there.
part_outcome digest_tail(HFILE input, const method_entries& entries, std::uint64_t offset,
                         std::uint64_t size, read_block block, message_buffer message,
                         APIRET* error) {
  ULONG have = 0;
  while (true) {
    const ULONG want = static_cast<ULONG>(std::min<std::uint64_t>(block_size, size - offset));
    if ((*error = fill_at(input, block.data(), want, offset, &have)) != NO_ERROR)
      return part_outcome::failed;
    if (have < want) return part_outcome::again;
    offset += have;
    if (have < block_size) break;
    entries.update(block.data(), block_size);
    if (offset == size) {
      have = 0;
      break;
    }
  }
  // One more byte would mean that the file grew since its size was taken:
  // the parts read before are of a shorter file than the reads after.
  unsigned char past[1];
  ULONG got = 0;
  if ((*error = native::read_at(input, past, 1, size, &got)) != NO_ERROR)
    return part_outcome::failed;
  if (got != 0) return part_outcome::again;
  entries.update(block.data(), have);
  entries.result(message.data());
  return part_outcome::digested;
}

part_outcome digest_in_parts(HFILE input, const method_entries& entries, unsigned threads,
                             std::uint64_t size, std::uint64_t part_bytes, read_block block,
                             message_buffer message, APIRET* error, const read_watch* watch) {
  part_run run{input, entries.parts, part_bytes, (size - 1) / part_bytes};
  const std::uint64_t most = std::min<std::uint64_t>(
      {threads, run.count, std::max<std::uint64_t>(1, part_buffers_most / part_bytes),
       std::max<std::uint64_t>(1, size / part_thread_bytes)});
  std::vector<part_buffer> buffers;
  std::vector<std::thread> readers;
  entries.init();
  for (std::uint64_t i = 0; i < most; ++i) {
    auto* bytes = static_cast<unsigned char*>(
        ::operator new(part_bytes, std::align_val_t{64}, std::nothrow));
    if (bytes == nullptr) break;
    buffers.emplace_back(bytes);
    try {
      readers.emplace_back(read_parts, std::ref(run), bytes);
    } catch (const std::system_error&) {
      break;  // a thread limit: the threads there are read all parts
    }
  }
  if (readers.empty()) return part_outcome::again;
  join_parts(run, watch);
  {
    std::lock_guard hold(run.lock);
    run.stop = true;
  }
  run.may_read.notify_all();
  for (auto& reader : readers) reader.join();
  if (run.error != NO_ERROR) {
    *error = run.error;
    return part_outcome::failed;
  }
  if (run.changed) return part_outcome::again;
  return digest_tail(input, entries, run.count * part_bytes, size, block, message, error);
}

}  // namespace

part_entries bind_part_entries(HMODULE module) {
  PFN found[3] = {};
  static constexpr const char* names[] = {HASHRUN_ENTRY_PART_SIZE, HASHRUN_ENTRY_PART,
                                          HASHRUN_ENTRY_JOIN};
  for (int i = 0; i < 3; ++i)
    if (DosQueryProcAddr(module, 0, names[i], &found[i]) != NO_ERROR) return {};
  return {reinterpret_cast<hashrun_digest_part_size>(found[0]),
          reinterpret_cast<hashrun_digest_part>(found[1]),
          reinterpret_cast<hashrun_digest_join>(found[2])};
}

APIRET digest_opened_file(HFILE input, const method_entries& entries, unsigned threads,
                          read_buffer buffer, message_buffer message, const read_watch* watch) {
  std::uint64_t size = 0;
  if (threads < 2 || !entries.parts.bound() || !native::regular_file_size(input, &size) ||
      size < part_threshold)
    return digest_input_file(input, entries, buffer, message, watch);
  // A part size the module should not have given (none, or more than the
  // buffers are for) leaves the module to the sequential read.
  const std::uint64_t part_bytes = entries.parts.part_size(part_bytes_wanted);
  if (part_bytes == 0 || part_bytes > part_bytes_most || size <= part_bytes * 2)
    return digest_input_file(input, entries, buffer, message, watch);
  const read_block block = buffer.first<block_size>();
  APIRET error = NO_ERROR;
  switch (
      digest_in_parts(input, entries, threads, size, part_bytes, block, message, &error, watch)) {
    case part_outcome::digested:
      if (watch != nullptr) watch->read(watch->context, size);
      return NO_ERROR;
    case part_outcome::failed:
      return error;
    case part_outcome::again:
      break;
  }
  const APIRET rc = digest_from_start(input, entries, block, message);
  if (rc == NO_ERROR && watch != nullptr) watch->read(watch->context, size);
  return rc;
}
