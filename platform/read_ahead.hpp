// The read-ahead buffer of DosRead, shared by the POSIX and the Win32 file
// calls; each gives it its own one-read function.
//
// A caller that reads a file in small pieces would pay a system call per
// piece, several times what a copy of it costs. So a regular file opened
// with OPEN_FLAGS_SEQUENTIAL is read from the system in large chunks into
// one fixed buffer, and each small DosRead is served from that buffer by
// copy; a DosRead at least as large as the buffer goes straight to the
// system into the caller's memory, as the digest loop's reads do (its
// buffer is as large as this one), so their bytes are never copied a second
// time. There is one such buffer for the whole process, in static storage:
// the first sequential regular file opened while it is free takes it, and
// its DosClose gives it back; any other handle, standard input and files
// that are not regular files (pipes, terminals, devices, where a read must
// not ask for more than the caller wants) get plain reads. Memory use is the
// same for every file size.
//
// The buffered path keeps the plain read's outcomes: a DosRead delivers less
// than asked only at the end of the file; a failing read is reported, but
// only after the bytes read before it have been handed out; and nothing is
// remembered about the end of the file, so a file that grows is read on, as
// with plain reads. A file that shrinks while it is read gives a shorter
// input, the bytes already buffered being those the file held when they were
// read.
#pragma once

#include "os2.hpp"

#include <cstddef>
#include <cstdint>

// One read of at most `count` bytes from the system handle `handle`: the
// byte count (0 at the end of the data), or -1 with the system's error
// number in `*error`.
using read_ahead_raw_read = std::int64_t (*)(std::uintptr_t handle, void* buffer,
                                             std::size_t count, APIRET* error);

// Gives the buffer to `handle` when it is free; the caller has checked that
// the handle is a regular file opened for sequential reading.
void read_ahead_claim(std::uintptr_t handle);

// Whether `handle` is the one served from the buffer.
bool read_ahead_owns(std::uintptr_t handle);

// DosRead on the handle that owns the buffer: fills the caller's `count`
// bytes from the buffer, refilling it through `raw_read` as often as needed,
// and stops early only at the end of the file or at a failure.
APIRET read_ahead_read(std::uintptr_t handle, read_ahead_raw_read raw_read, unsigned char* out,
                       ULONG count, ULONG* actual);

// Frees the buffer when `handle` owns it (at DosClose).
void read_ahead_release(std::uintptr_t handle);
