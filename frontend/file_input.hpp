// File input: open, read and close the file to digest.
//
// open_input_file and read_input_block return each call's own status to its
// caller. The older calls, open_input, open_input_mode and read_input,
// return values instead (a handle or 0, a byte count that is 0 also on a
// failure) and leave a failing call's return code in a process-wide
// last-error cell. The cell starts at 0; only those three calls set it, and
// only set_input_error clears it, so a caller that reads several files
// through them clears it before each one and looks at input_error() once
// after its loop.
#pragma once

#include "os2.hpp"

// The open mode of a file to digest: read-only, sequential (read ahead),
// nobody writing it meanwhile.
inline constexpr ULONG input_open_mode =
    OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY;

// Opens the existing file `name`: NO_ERROR with `*handle` set, or the
// return code of the failed open.
APIRET open_input_file(const char* name, ULONG open_mode, HFILE* handle);

// One platform read of at most `count` bytes: NO_ERROR with `*actual` the
// bytes delivered (0 at the end of the data), or the return code of the
// failed read. Handle 0 is standard input.
APIRET read_input_block(HFILE handle, void* buffer, ULONG count, ULONG* actual);

void close_input(HFILE handle);

// The handle of the opened file (input_open_mode), or 0 when the open
// failed, its return code then in the last-error cell.
HFILE open_input(const char* name);
// open_input with an open mode of the caller's.
HFILE open_input_mode(const char* name, ULONG open_mode);
// read_input_block's delivered bytes, 0 at the end of the data or on a
// failure, whose return code then goes to the last-error cell.
ULONG read_input(void* buffer, ULONG count, HFILE handle);
APIRET input_error();
void set_input_error(APIRET code);
