// The system services the companions and their engine use, in the system's
// own terms rather than OS/2's: one header, with one file of definitions per
// system (posix/native.cpp, win32/native.cpp), so that no code above the
// platform asks which system it runs on.
#pragma once

#include "os2.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace native {

// The longest name a file can be opened by, in bytes: Linux's PATH_MAX
// (4096, its NUL included) and other POSIX systems' at most as long; on
// Windows 32,767 UTF-16 units, each of up to three bytes of UTF-8.
#ifdef _WIN32
inline constexpr std::size_t longest_name = 32767 * 3;
#else
inline constexpr std::size_t longest_name = 4096;
#endif

// A read error, as the system numbers it: EIO; on Windows ERROR_READ_FAULT
// of <winerror.h>.
#ifdef _WIN32
inline constexpr APIRET read_fault = 30;
#else
inline constexpr APIRET read_fault = EIO;
#endif

// An open refused for a name past the system's limit: ENAMETOOLONG; on
// Windows ERROR_FILENAME_EXCED_RANGE of <winerror.h>.
#ifdef _WIN32
inline constexpr APIRET name_too_long = 206;
#else
inline constexpr APIRET name_too_long = ENAMETOOLONG;
#endif

// Whether a failed open's `code` says that the file is not there: POSIX's
// ENOENT; Windows' ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND, as it
// tells a missing file from a missing folder on its path.
bool is_missing(APIRET code);

// Whether the open file `input` (0: standard input) is a regular file of at
// most `most` bytes.
bool small_regular_file(HFILE input, std::uint64_t most);

// Whether the open file `input` (0: standard input, which is never) is a
// regular file, and its size now.
bool regular_file_size(HFILE input, std::uint64_t* size);

// One read of at most `count` bytes at byte `offset` of the regular file
// `input`, which neither uses nor moves a position shared with other reads
// of it on POSIX (pread), so several threads may read one file at once; on
// Windows (ReadFile at an OVERLAPPED offset) it leaves the file pointer
// after the bytes read. NO_ERROR with `*actual` the bytes delivered (0 at
// or past the end), or the system's error number.
APIRET read_at(HFILE input, void* buffer, ULONG count, std::uint64_t offset, ULONG* actual);

// The CPUs this process may run on (its affinity), as nproc counts them.
long usable_cpus();

// Whether standard stream `stream` (0, 1 or 2) is a terminal.
bool is_terminal(int stream);

// The width in columns of the terminal that standard stream `stream` is,
// or 0 when it is no terminal or does not say.
int terminal_columns(int stream);

// Writes `text` to standard error past the C library's buffer, for a
// progress display: only when it takes no wait (a full pipe, a terminal
// held by ^S: the text is dropped), and whatever fails is ignored, a
// closed standard error or a reader gone among them (no SIGPIPE either).
// True when the text went out.
bool write_aside(std::string_view text);

// Takes the character type of the user's locale, which decides which bytes
// of a name are printable in a diagnostic (POSIX); names are UTF-8 on
// Windows whatever the locale.
void use_locale_ctype();

// Whether the locale's characters are single bytes (the C locale's are), in
// which the C library's isprint decides what is printable; never on
// Windows, whose names are UTF-8.
bool single_byte_locale();

// Whether `bytes` begins with a printable character of more than one byte,
// and its length. POSIX asks the locale, as coreutils does (in the C locale
// no byte past ASCII is printable); on Windows names are UTF-8, where
// anything but a C1 control or an invalid sequence is printable.
bool multibyte_printable(std::string_view bytes, std::size_t* length);

// A program's name (bytes on POSIX, UTF-8 on Windows) as a path, and back.
std::filesystem::path to_path(const std::string& name);
std::string from_path(const std::filesystem::path& path);

// A file created, or emptied, for writing, as a shell's '>' does (the name
// bytes on POSIX, UTF-8 on Windows); null, with `code` the system's error,
// when it cannot be.
std::FILE* create_output_file(const std::string& name, APIRET* code);

// Whether the shell pattern `pattern` matches all of `text`, by fnmatch's
// rules without flags (as du's and tar's --exclude use them): '*' and '?'
// match a '/' too, a leading '.' needs no '.' of its own, '[...]' is a set
// and a backslash quotes the next character. POSIX's fnmatch; on Windows a
// matcher of the same rules over UTF-8 characters.
bool matches_pattern(const std::string& pattern, const std::string& text);

// The bytes a digest of the file `name` will read, as far as they are
// known before it is opened: a regular file's size, and 0 where there is
// nothing to read (no such file, a folder); false when it cannot be known
// (a FIFO, a device). One stat, the link followed.
bool size_to_read(const std::string& name, std::uint64_t* size);

// The file system that holds the file `name` leads to (a link followed):
// st_dev on POSIX, the volume's serial number on Windows.
APIRET file_system_of(const std::string& name, std::uint64_t* file_system);

// What a stat cache compares of a file to know it unchanged: on POSIX
// st_dev, st_ino, st_size and st_mtim and st_ctim in nanoseconds since
// 1970; on Windows the volume's serial number, the file ID, the size, and
// the last-write and change times of GetFileInformationByHandle(Ex).
struct file_status {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool regular = false;
};

// The status of the file `name` leads to (a link followed).
APIRET status_of(const std::string& name, file_status* status);

// A new file beside `target` (in its folder, so that a rename can put it in
// target's place), open for writing, with target's permissions, or those
// a new file gets when there is no target.
APIRET create_beside(const std::string& target, std::string* temp, std::FILE** file);

// Writes `file`'s buffer out and asks the system to put its data on disk.
APIRET flush_to_disk(std::FILE* file);

// Puts `temp` in the place of `target` in one step (rename), and puts the
// folder's new entry on disk.
APIRET replace_with(const std::string& temp, const std::string& target);

// The trust rule of the module search, for one file: whoever may write it
// must be the user running this program or the administrator. On POSIX its
// owner is root or the user, and neither group nor others may write it
// (`why` says which failed); on Windows files carry ACLs and none is refused.
bool owner_and_mode_trusted(const std::string& name, std::string* why);

// For the tests of what a run killed at a given moment leaves: when the
// environment's HASHRUN_TEST_STOP names `point`, the process ends there at
// once, as kill -9 ends it. Only in the test builds; elsewhere it does
// nothing.
void stop_point(const char* point);

}  // namespace native
