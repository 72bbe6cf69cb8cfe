// Not OS/2 services: what a folder walk saw of a file, and an open that
// lands on that file or on none. Between the walk's look at a name and the
// open of it, the name may come to mean another file: a FIFO, whose read
// would wait for a writer, or a link to a device that never ends.
#pragma once

#include "os2.hpp"

#include <cstdint>

// The device and file numbers of a stat (st_dev, st_ino), and whether it
// was a regular file.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool regular = false;
};

// What `file_name` is: the link itself, or with `follow` what a link leads
// to. On Windows the walk's own look stands: every name that is there reads
// as a regular file, without numbers.
APIRET query_file_identity(const char* file_name, bool follow, file_identity* identity);

// Opens `file_name` as DosOpenL does with OPEN_FLAGS_NOWAIT, without
// following a link in its last part unless `follow`, and keeps the handle
// only when it is the regular file `seen`: else `*same` is false, no handle
// is left open and the result is NO_ERROR. On Windows it is DosOpenL's open.
APIRET open_identified_file(const char* file_name, const file_identity& seen, bool follow,
                            ULONG open_mode, HFILE* file, bool* same);
