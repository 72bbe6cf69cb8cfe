// File calls on Windows: DosOpenL, DosRead, DosWrite, DosClose over
// CreateFileW, ReadFile, WriteFile and CloseHandle; return codes are
// GetLastError's.
//
// A file name comes in UTF-8 and is opened by its UTF-16 form. A name whose
// full path reaches MAX_PATH (260) is opened through the "\\?\" prefix,
// which lifts that limit to the file system's own (about 32767).
//
// OPEN_SHARE_DENYWRITE is Windows' sharing mode FILE_SHARE_READ: while the
// file is read nobody may write it, and a file that another process holds
// open for writing is not opened (ERROR_SHARING_VIOLATION).
//
// Handles: HFILE holds the kernel handle itself, whole; kernel handles are
// multiples of 4, so no file is 0, 1 or 2, which stand for the standard
// streams. Regular files opened for sequential reading are served from the
// read-ahead buffer of read_ahead.hpp.
#include "windows_api.hpp"

#include "file_identity.hpp"
#include "native.hpp"
#include "open_files.hpp"
#include "read_ahead.hpp"
#include "wide.hpp"

#include <cstdint>
#include <string>

namespace {

HANDLE handle_of(HFILE file) {
  switch (file) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return GetStdHandle(STD_ERROR_HANDLE);
    default: return reinterpret_cast<HANDLE>(file);
  }
}

// The name to give CreateFileW: the full path behind "\\?\" (or
// "\\?\UNC\" for a \\server\share path) when it is too long for the plain
// form, otherwise the name as given.
std::wstring open_name(const std::wstring& name) {
  if (name.size() < MAX_PATH - 12 || name.rfind(L"\\\\?\\", 0) == 0) return name;
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.size() < MAX_PATH - 12) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// read_ahead_raw_read over ReadFile. A pipe whose writer has closed it ends
// with ERROR_BROKEN_PIPE: that is the end of its data, not a failure.
std::int64_t raw_read(std::uintptr_t handle, void* buffer, std::size_t count, APIRET* error) {
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(handle), buffer, static_cast<DWORD>(count), &got,
               nullptr))
    return got;
  DWORD code = GetLastError();
  if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
  *error = static_cast<APIRET>(code);
  return -1;
}

}  // namespace

APIRET DosOpenL(const char* file_name, HFILE* file, ULONG* action, LONGLONG /*initial_size*/,
                ULONG /*attribute*/, ULONG open_flags, ULONG open_mode,
                void* extended_attributes) {
  if (file_name == nullptr || file == nullptr || extended_attributes != nullptr)
    return ERROR_INVALID_PARAMETER;
  // Only opening an existing file for reading is provided: creating,
  // replacing or writing is not something this program ever asks for.
  if (open_flags != (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW))
    return ERROR_INVALID_PARAMETER;
  if ((open_mode & 0x0007) != OPEN_ACCESS_READONLY) return ERROR_INVALID_PARAMETER;

  std::wstring name = wide_of(file_name);
  if (name.empty()) return ERROR_INVALID_NAME;
  const bool sequential = (open_mode & OPEN_FLAGS_SEQUENTIAL) != 0;
  DWORD share = (open_mode & OPEN_SHARE_DENYWRITE) != 0 ? FILE_SHARE_READ
                                                        : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE handle = CreateFileW(open_name(name).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | (sequential ? FILE_FLAG_SEQUENTIAL_SCAN : 0),
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<APIRET>(GetLastError());
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (sequential && GetFileType(handle) == FILE_TYPE_DISK) read_ahead_claim(value);
  *file = static_cast<HFILE>(value);
  if (action != nullptr) *action = FILE_EXISTED;
  return NO_ERROR;
}

APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buffer == nullptr && count != 0)) return ERROR_INVALID_PARAMETER;
  const auto handle = reinterpret_cast<std::uintptr_t>(handle_of(file));
  if (count != 0 && read_ahead_owns(handle))
    return read_ahead_read(handle, raw_read, static_cast<unsigned char*>(buffer), count, actual);
  APIRET error = NO_ERROR;
  std::int64_t n = raw_read(handle, buffer, count, &error);
  if (n < 0) return error;
  *actual = static_cast<ULONG>(n);
  return NO_ERROR;
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buffer == nullptr && count != 0)) return ERROR_INVALID_PARAMETER;
  HANDLE handle = handle_of(file);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  ULONG done = 0;
  APIRET rc = NO_ERROR;
  while (done < count) {
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes + done, count - done, &wrote, nullptr)) {
      rc = static_cast<APIRET>(GetLastError());
      break;
    }
    if (wrote == 0) {
      // Taken nothing and named no reason: repeating it would not end.
      rc = ERROR_WRITE_FAULT;
      break;
    }
    done += wrote;
  }
  *actual = done;
  return rc;
}

APIRET DosClose(HFILE file) {
  HANDLE handle = handle_of(file);
  read_ahead_release(reinterpret_cast<std::uintptr_t>(handle));
  return CloseHandle(handle) ? NO_ERROR : static_cast<APIRET>(GetLastError());
}

// The walk's look (std::filesystem's) stands on Windows, and its open is
// DosOpenL's.
APIRET query_file_identity(const char* /*file_name*/, bool /*follow*/, file_identity* identity) {
  *identity = {0, 0, true};
  return NO_ERROR;
}

APIRET open_identified_file(const char* file_name, const file_identity& /*seen*/, bool /*follow*/,
                            ULONG open_mode, HFILE* file, bool* same) {
  *same = true;
  return DosOpenL(file_name, file, nullptr, 0, FILE_NORMAL,
                  OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                  open_mode | OPEN_FLAGS_NOWAIT, nullptr);
}

std::size_t openable_files(std::size_t wanted) { return wanted; }

namespace native {

bool size_to_read(const std::string& name, std::uint64_t* size) {
  *size = 0;
  const std::wstring wide = wide_of(name);
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A name with no attributes to give is no file: nothing will be read.
  if (wide.empty() || !GetFileAttributesExW(open_name(wide).c_str(), GetFileExInfoStandard, &data))
    return true;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    *size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

APIRET file_system_of(const std::string& name, std::uint64_t* file_system) {
  std::wstring wide = wide_of(name);
  if (wide.empty()) return ERROR_INVALID_NAME;
  // No access asked: a folder opens too (with backup semantics), and the
  // volume's serial number is the file system's mark.
  HANDLE handle = CreateFileW(open_name(wide).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<APIRET>(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD code = known ? 0 : GetLastError();
  CloseHandle(handle);
  if (!known) return static_cast<APIRET>(code);
  *file_system = info.dwVolumeSerialNumber;
  return NO_ERROR;
}

}  // namespace native
