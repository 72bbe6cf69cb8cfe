// File input: open, read and close the file to digest. The operations return
// values rather than return codes: a handle or 0, a byte count (0 also on a
// failure). A failing open or read leaves its return code in the process-wide
// last-error cell, which starts at 0 and is never cleared, so one look at
// input_error() after a read loop tells whether any read in it failed.
#pragma once

#include "os2.hpp"

// The handle of the opened file, or 0 when the open failed.
HFILE open_input(const char* name);
// open_input with an open mode of the caller's instead of the sequential,
// deny-write, read-only one.
HFILE open_input_mode(const char* name, ULONG open_mode);
// One platform read of at most `count` bytes: what it delivered, 0 at the end
// of the data or on a failure. Handle 0 is standard input.
ULONG read_input(void* buffer, ULONG count, HFILE handle);
void close_input(HFILE handle);
APIRET input_error();
void set_input_error(APIRET code);
