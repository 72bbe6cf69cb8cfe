// Not an OS/2 service: how many more files the process may open now.
#pragma once

#include <cstddef>

// The files that could be opened now, counted up to `wanted`: on POSIX the
// free descriptors under the process's limit (RLIMIT_NOFILE, ulimit -n),
// found by taking them and giving them back; Windows sets its handles no
// such limit, and `wanted` comes back.
std::size_t openable_files(std::size_t wanted);
