// The stat cache's services over Win32: the file's volume serial number,
// file ID, size and times, a file written beside its target and moved over
// it, and no owner question (files carry ACLs).
#include "native.hpp"

#include "wide.hpp"
#include "windows_api.hpp"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace native {

namespace {

// A FILETIME's 100-nanosecond steps since 1601 as nanoseconds since 1970.
std::int64_t nanoseconds(std::int64_t since_1601) {
  constexpr std::int64_t steps_1601_to_1970 = 116444736000000000;
  // The subtraction comes first because a present-day count times 100 would overflow 64 bits. One
  // step past 1970, 116444736000000001, gives 100; earlier times come out negative.
  return (since_1601 - steps_1601_to_1970) * 100;
}

std::int64_t nanoseconds(const FILETIME& t) {
  return nanoseconds(static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}

}  // namespace

APIRET status_of(const std::string& name, file_status* status) {
  std::wstring wide = wide_of(name);
  if (wide.empty()) return ERROR_INVALID_NAME;
  // Access 0 asks for attributes only, so the file's contents need not be readable.
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened.
  HANDLE handle = CreateFileW(wide.c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<APIRET>(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  // The second query is needed for ChangeTime, which the first structure lacks.
  const bool known = GetFileInformationByHandle(handle, &info) != 0 &&
                     GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) != 0;
  // Taken before CloseHandle, which may overwrite the last error.
  const DWORD code = known ? 0 : GetLastError();
  CloseHandle(handle);
  if (!known) return static_cast<APIRET>(code);
  status->device = info.dwVolumeSerialNumber;
  status->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status->modified_ns = nanoseconds(info.ftLastWriteTime);
  status->changed_ns = nanoseconds(static_cast<std::int64_t>(basic.ChangeTime.QuadPart));
  status->regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return NO_ERROR;
}

// For target "list" in process 1234 the names tried are "list.1234-0", "list.1234-1" and so on up
// to "-100"; CREATE_NEW refuses a name already in use, so no existing file is overwritten. On
// success the caller owns the stream and must close it before replace_with, since share mode 0
// bars renaming an open file.
APIRET create_beside(const std::string& target, std::string* temp, std::FILE** file) {
  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = target + "." + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(attempt);
    HANDLE handle = CreateFileW(wide_of(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS && attempt < 100) continue;
      return static_cast<APIRET>(code);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (f == nullptr) {
      // Once _open_osfhandle succeeds the descriptor owns the handle, and _close ends both. Either
      // way the file is closed before DeleteFileW, which share mode 0 would otherwise make fail.
      if (fd < 0) CloseHandle(handle);
      else _close(fd);
      DeleteFileW(wide_of(name).c_str());
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    *temp = name;
    *file = f;
    return NO_ERROR;
  }
}

APIRET flush_to_disk(std::FILE* file) {
  // The C library's buffer must reach the system first, as FlushFileBuffers knows nothing of bytes
  // still held there.
  if (std::fflush(file) != 0) return ERROR_WRITE_FAULT;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (!FlushFileBuffers(handle)) return static_cast<APIRET>(GetLastError());
  return NO_ERROR;
}

APIRET replace_with(const std::string& temp, const std::string& target) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy; a
  // temporary name beside the target avoids that.
  if (!MoveFileExW(wide_of(temp).c_str(), wide_of(target).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return static_cast<APIRET>(GetLastError());
  return NO_ERROR;
}

bool owner_and_mode_trusted(const std::string&, std::string*) { return true; }

#ifdef HASHRUN_TEST_HOOKS
// Ends the process at once when HASHRUN_TEST_STOP names this point: no exit handlers run and no
// stdio buffers are flushed, so files stay as they were.
void stop_point(const char* point) {
  const char* wanted = std::getenv("HASHRUN_TEST_STOP");
  if (wanted != nullptr && std::strcmp(wanted, point) == 0)
    TerminateProcess(GetCurrentProcess(), 137);
}
#else
void stop_point(const char*) {}
#endif

}  // namespace native
