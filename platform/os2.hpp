// The operating-system services that hashrun's front end calls, under the
// names and argument orders of the OS/2 kernel and message services it was
// designed against, provided here over POSIX.
//
// Every service returns an APIRET: 0 for success, otherwise the C library's
// error number (errno). Two failures have no error number of their own:
//
//   ENOEXEC  a module file was found but the dynamic loader refused it
//            (not a shared library, wrong architecture, missing dependency);
//   ENOSYS   a module lacks the entry point that was asked for, or has a
//            symbol of that name that is not a function.
//
// A module file that anyone may write to, or that lies in such a folder, is
// refused with EACCES, as one this user may not read. The module search is
// told in module_search.hpp.
#pragma once

#include <cstdint>

using APIRET = std::uint32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using HFILE = std::uint32_t;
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

// Loads the module found for `module_name` by the module search above. On a
// loader failure the loader's own reason is copied, cut to fit, into
// `object_name` (`object_name_size` bytes, NUL-terminated).
APIRET DosLoadModule(char* object_name, ULONG object_name_size, const char* module_name,
                     HMODULE* module);

// Looks up the entry point `name` of a loaded module. Lookup by ordinal is
// not offered: ELF has no export ordinals, so `ordinal` must be 0.
APIRET DosQueryProcAddr(HMODULE module, ULONG ordinal, const char* name, PFN* entry);

APIRET DosFreeModule(HMODULE module);

// Opens an existing file for reading; nothing is ever created. Handles are
// close-on-exec and never 0, 1 or 2, so an opened file cannot be mistaken for
// a standard stream even when the process was started with those closed.
// OPEN_FLAGS_SEQUENTIAL becomes a sequential-access hint to the kernel.
// OPEN_SHARE_DENYWRITE has no Linux counterpart (there is no mandatory
// sharing mode) and is accepted and dropped.
APIRET DosOpenL(const char* file_name, HFILE* file, ULONG* action, LONGLONG initial_size,
                ULONG attribute, ULONG open_flags, ULONG open_mode, void* extended_attributes);

// One read of at most `count` bytes; `*actual` is 0 at the end of the data.
// A read interrupted by a signal is repeated.
APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual);

APIRET DosClose(HFILE file);

// Fetches the text of system message `message_number` from `message_file`.
// The one message file is "OSO001.MSG": its texts are the C library's
// descriptions of error numbers, each ending in a line end. A number the C
// library has no description for has no text (ENOMSG); so does any other
// message file (ENOENT). Insertion strings are not supported. The text is not
// NUL-terminated; `*message_length` gives its length, and a text that would
// leave no room for a terminating NUL in `buffer` is refused (EOVERFLOW).
APIRET DosGetMessage(const char* const* insertions, ULONG insertion_count, char* buffer,
                     ULONG buffer_size, ULONG message_number, const char* message_file,
                     ULONG* message_length);
