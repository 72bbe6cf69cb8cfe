// Digesting one large regular file on several threads, for a module with
// the optional part entries (digest_module.h): the file's parts are read at
// their offsets and digested at once on worker threads, their states joined
// into the module's context in message order on the calling thread, and
// the rest of the file (at least one byte) goes through DIGESTUPDATE in
// blocks, as the sequential read hands them out.
//
// Every other input keeps the sequential read of method_module.hpp: a
// module without the entries, standard input, a file that is not a regular
// file or is smaller than the threshold, or a single thread.
#pragma once

#include "method_module.hpp"
#include "os2.hpp"

#include <cstdint>

// The smallest file that is read in parts (docs/performance.md has the
// figures). Below it the threads' start and the buffers' first touch cost
// about what the parts save, and a run over many files of a few MiB keeps
// exactly the sequential read's system calls.
inline constexpr std::uint64_t part_threshold = std::uint64_t{16} << 20;

// The part size asked of the module (DIGESTPARTSIZE's `wanted`): small
// enough that a part copied into its thread's buffer is still in that
// core's cache when it is digested (larger parts measured slower); the
// largest the module may answer; and the bytes that all threads' part
// buffers may take together, which bounds the threads a file is read by.
inline constexpr std::uint64_t part_bytes_wanted = std::uint64_t{512} << 10;
inline constexpr std::uint64_t part_bytes_most = std::uint64_t{16} << 20;
inline constexpr std::uint64_t part_buffers_most = std::uint64_t{48} << 20;

// The bytes of the file each thread is given at the least, on average: a
// thread's start and its buffer's first touch cost what digesting a few MiB
// costs, so a file of a few MiB is read by fewer threads than there are CPUs.
inline constexpr std::uint64_t part_thread_bytes = std::uint64_t{4} << 20;

// The part entries of `module`: all three, or none when it lacks any.
part_entries bind_part_entries(HMODULE module);

// Digests the opened file `input` as digest_input_file does (the same
// digest, the same return codes), in parts on up to `threads` threads when
// the module has the part entries and `input` is a regular file of at
// least part_threshold bytes. A file that shrinks or grows while its parts
// are read is read again from its start, sequentially, so that its digest
// is that of one view of it; a failed read of any part is the file's error.
// `watch` is told the bytes read as digest_input_file tells it (in parts:
// the bytes of the parts joined so far), on the calling thread.
APIRET digest_opened_file(HFILE input, const method_entries& entries, unsigned threads,
                          read_buffer buffer, message_buffer message,
                          const read_watch* watch = nullptr);
