// File input: open, read and close the file to digest.
//
// Each call returns its own status to its caller; the layer keeps no state
// between calls, so one file's failure never shows in the next file's read.
#pragma once

#include "file_identity.hpp"
#include "os2.hpp"

// The open mode of a file to digest: read-only, sequential (read ahead),
// nobody writing it meanwhile.
inline constexpr ULONG input_open_mode =
    OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY;

// Opens the existing file `name`: NO_ERROR with `*handle` set, or the
// return code of the failed open.
APIRET open_input_file(const char* name, ULONG open_mode, HFILE* handle);

// Opens the file a folder walk saw as `seen` (followed, when the walk
// followed a link to it), without waiting: NO_ERROR with `*same` false
// when the name is now another file or no regular file.
APIRET open_walked_file(const char* name, ULONG open_mode, const file_identity& seen, bool follow,
                        HFILE* handle, bool* same);

// One platform read of at most `count` bytes: NO_ERROR with `*actual` the
// bytes delivered (0 at the end of the data), or the return code of the
// failed read. Handle 0 is standard input.
APIRET read_input_block(HFILE handle, void* buffer, ULONG count, ULONG* actual);

void close_input(HFILE handle);
