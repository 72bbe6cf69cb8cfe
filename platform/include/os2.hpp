// The operating-system services that hashrun's front end calls, under the
// names and argument orders of the OS/2 kernel and message services it was
// designed against, provided over POSIX (the files of this folder) and over
// Win32 (win32/).
//
// Every service returns an APIRET: 0 for success, otherwise the system's
// own error number: the C library's errno on POSIX, GetLastError's on
// Windows, so that DosGetMessage has a text for it. The failures that have
// no number of their own are given these:
//
//                                   POSIX     Windows
//   an argument the service refuses  EINVAL    ERROR_INVALID_PARAMETER
//   no search folder holds a module  ENOENT    ERROR_MOD_NOT_FOUND
//   the loader refused a module file ENOEXEC   the loader's own number
//                                              (ERROR_BAD_EXE_FORMAT, ...)
//   a module the search may not load EACCES    (never: see module_search.hpp)
//   a missing entry, or one that is  ENOSYS    ERROR_PROC_NOT_FOUND
//   no function
//
// The module search itself is told in module_search.hpp.
#pragma once

#include <cstdint>

using APIRET = std::uint32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
// Wide enough for the system's own handle, held whole: a POSIX descriptor,
// or a Windows HANDLE, which is pointer-sized.
using HFILE = std::uintptr_t;
using HMODULE = void*;
using PFN = void (*)();

// Return codes that are not error numbers.
inline constexpr APIRET NO_ERROR = 0;

// DosOpenL open flags (what to do when the file exists / does not exist).
inline constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
inline constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
// DosOpenL open mode bits.
inline constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
inline constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
inline constexpr ULONG OPEN_FLAGS_SEQUENTIAL = 0x0100;
// Not an OS/2 bit (OS/2 never makes an open wait for a pipe's other end): on
// Linux an open of a FIFO for reading waits until a writer opens it. With
// this bit set the open does not wait; a FIFO without a writer then reads as
// empty, and one with a writer is read until the writers close it.
inline constexpr ULONG OPEN_FLAGS_NOWAIT = 0x00010000;
// DosOpenL file attribute.
inline constexpr ULONG FILE_NORMAL = 0x0000;
// DosOpenL action taken.
inline constexpr ULONG FILE_EXISTED = 0x0001;

// Loads the module found for `module_name` by the module search. On a
// failure `object_name` (`object_name_size` bytes) receives, NUL-terminated
// and cut to fit, the loader's own reason where it gives one in words (the
// POSIX loader does), else the module name.
APIRET DosLoadModule(char* object_name, ULONG object_name_size, const char* module_name,
                     HMODULE* module);

// Looks up the entry point `name` of a loaded module; an exported name that
// is not code counts as missing. Lookup by ordinal is not offered (ELF has
// no export ordinals): `ordinal` must be 0.
APIRET DosQueryProcAddr(HMODULE module, ULONG ordinal, const char* name, PFN* entry);

APIRET DosFreeModule(HMODULE module);

// Opens an existing file for reading; nothing is ever created. Handles are
// never 0, 1 or 2, so an opened file cannot be mistaken for a standard
// stream even when the process was started with those closed; on POSIX they
// are close-on-exec. OPEN_FLAGS_SEQUENTIAL becomes a sequential-access hint
// to the system, and a regular file so opened is read ahead
// (read_ahead.hpp). OPEN_SHARE_DENYWRITE is Windows' sharing mode
// FILE_SHARE_READ (a file another process holds open for writing is not
// opened: ERROR_SHARING_VIOLATION); POSIX has no mandatory sharing mode and
// drops it. A file name is UTF-8 on Windows.
APIRET DosOpenL(const char* file_name, HFILE* file, ULONG* action, LONGLONG initial_size,
                ULONG attribute, ULONG open_flags, ULONG open_mode, void* extended_attributes);

// One read of at most `count` bytes; `*actual` is 0 at the end of the data.
// Handle 0 is standard input. On POSIX a read interrupted by a signal is
// repeated; on Windows a pipe whose writer has gone reads as its end.
APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual);

// Writes `count` bytes from `buffer` to `file` (1 is standard output, 2
// standard error), all of them in one system write, so that what one call
// writes is never split by this layer: a line written in one call goes to a
// file, or to a pipe when it is at most PIPE_BUF bytes, as one piece,
// whatever else writes there. Should the system take fewer bytes (a full
// disk, a signal), the rest follows in further writes until all are
// written or one fails; `*actual` counts the bytes written either way. On
// POSIX a write interrupted by a signal before it wrote anything is
// repeated.
APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual);

APIRET DosClose(HFILE file);

// Fetches the text of system message `message_number` from `message_file`.
// The one message file is "OSO001.MSG": its texts are the system's
// descriptions of its error numbers, each ending in a line end: on POSIX the
// C library's, in English, ending in LF; on Windows FormatMessage's, in the
// user's language as UTF-8, ending in CR LF. A number without a description
// has no text (ENOMSG, ERROR_MR_MID_NOT_FOUND); neither has any other
// message file (ENOENT, ERROR_FILE_NOT_FOUND). Insertion strings are not
// supported. The text is not NUL-terminated; `*message_length` gives its
// length, and a text that would leave no room for a terminating NUL in
// `buffer` is refused (EOVERFLOW, ERROR_INSUFFICIENT_BUFFER).
APIRET DosGetMessage(const char* const* insertions, ULONG insertion_count, char* buffer,
                     ULONG buffer_size, ULONG message_number, const char* message_file,
                     ULONG* message_length);
