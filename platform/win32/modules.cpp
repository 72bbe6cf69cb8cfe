// Module loading on Windows: the module search's system part
// (module_system.hpp) over LoadLibraryExW, and DosQueryProcAddr and
// DosFreeModule over GetProcAddress and FreeLibrary.
//
// Return codes are the system's error numbers (GetLastError): a module that
// no search folder holds is ERROR_MOD_NOT_FOUND, as the loader says of a
// file it does not find; an entry that is missing, or is not code, is
// ERROR_PROC_NOT_FOUND.
//
// The search places on Windows: each absolute folder (C:\... or \\server\...)
// of HASHRUN_MODULE_PATH, separated by ';' as PATH is, then lib\hashrun
// beside the bin folder that holds hashrun.exe, the same layout as on Linux,
// so that one unpacked zip (bin\hashrun.exe, lib\hashrun\X*.DLL) works from
// wherever it is put. A module name holding '\', '/' or ':' (a drive, or a
// file's alternate data stream) is found nowhere.
//
// Windows' own DLL search (the program's folder, the system folders, the
// working folder, PATH) is never used for a module: the module file is
// loaded by its full path, and the DLLs the module itself imports are
// looked for only in the module's folder and the system folder
// (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32), so that
// a DLL planted in the working folder or on PATH is never loaded either.
//
// The POSIX search also refuses a module that others may write to. Windows
// says who may write in a file's access control list, which this layer does
// not read: the install folder's ACL is the installer's to keep.
#include "windows_api.hpp"

#include "module_system.hpp"
#include "wide.hpp"

#include <string>
#include <string_view>

namespace module_system {

const char list_separator = ';';
const char folder_separator = '\\';
const std::string_view name_refused_characters = "\\/:";
// No package manager installs into fixed folders.
const std::string_view system_program_folder = "";
const std::string_view local_module_folder = "";
const APIRET not_found = ERROR_MOD_NOT_FOUND;
const APIRET invalid_argument = ERROR_INVALID_PARAMETER;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A drive letter with its root ("C:\"), or a UNC path ("\\server\share").
// "C:x" and "\x" depend on the drive's or the process's current folder.
bool is_absolute(std::string_view path) {
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && is_separator(path[2]))
    return true;
  return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
         !is_separator(path[2]);
}

// Folder names are compared as Windows compares them, ignoring case.
bool is_bin_folder_name(std::string_view name) {
  return name.size() == 3 &&
         CompareStringOrdinal(wide_of(name).c_str(), -1, L"bin", -1, TRUE) == CSTR_EQUAL;
}

std::string module_path_setting() {
  const wchar_t* name = L"HASHRUN_MODULE_PATH";
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return utf8_of(value);
}

// The path as the loader has it.
std::string running_program() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return utf8_of(path);
    }
    path.resize(path.size() * 2);  // cut: a long path (past MAX_PATH)
  }
}

bool is_regular_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

APIRET may_load(const std::string& /*path*/) { return NO_ERROR; }

}  // namespace module_system

namespace {

// The path of the file open at `file` as the file system names it, links
// and junctions resolved; empty when it cannot be had.
std::wstring final_path(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_NT);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);  // too small: n is the size needed
  }
}

// The same for the file of the loaded module `module`.
std::wstring final_path_of(win32_hmodule module) {
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    name.resize(name.size() * 2);  // cut: a long path (past MAX_PATH)
  }
  // Opened for no access at all, which shares with every other opener.
  HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring path = final_path(file);
  CloseHandle(file);
  return path;
}

}  // namespace

namespace module_system {

// The file is opened first and held open, sharing neither write nor delete
// access, until the loader has mapped it: nobody can write, rename or
// delete it in between. The loader resolves the path once more, so the
// module it loaded must then be that file, or it is refused.
APIRET load(const std::string& path, HMODULE* module, std::string* /*reason*/) {
  const std::wstring wide = wide_of(path);
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<APIRET>(GetLastError());
  win32_hmodule handle = LoadLibraryExW(
      wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  APIRET rc = handle == nullptr ? static_cast<APIRET>(GetLastError()) : NO_ERROR;
  if (rc == NO_ERROR) {
    const std::wstring opened = final_path(file);
    const std::wstring loaded = final_path_of(handle);
    if (opened.empty() ||
        CompareStringOrdinal(opened.c_str(), -1, loaded.c_str(), -1, TRUE) != CSTR_EQUAL) {
      FreeLibrary(handle);
      rc = ERROR_ACCESS_DENIED;
    }
  }
  CloseHandle(file);
  if (rc != NO_ERROR) return rc;
  *module = handle;
  return NO_ERROR;
}

}  // namespace module_system

APIRET module_file_trust(const std::string& /*path*/, std::string* /*why*/) { return NO_ERROR; }

APIRET module_file_segments_fit(const std::string& /*path*/, std::string* /*why*/) {
  return NO_ERROR;
}

APIRET DosQueryProcAddr(HMODULE module, ULONG ordinal, const char* name, PFN* entry) {
  if (module == nullptr || entry == nullptr || name == nullptr || ordinal != 0)
    return ERROR_INVALID_PARAMETER;
  FARPROC address = GetProcAddress(static_cast<win32_hmodule>(module), name);
  if (address == nullptr) return static_cast<APIRET>(GetLastError());
  // An entry is called, so it must be code: an exported data object under
  // an entry's name would be jumped into.
  MEMORY_BASIC_INFORMATION region;
  constexpr DWORD executable =
      PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof region) == 0 ||
      (region.Protect & executable) == 0)
    return ERROR_PROC_NOT_FOUND;
  *entry = reinterpret_cast<PFN>(address);
  return NO_ERROR;
}

APIRET DosFreeModule(HMODULE module) {
  if (module == nullptr) return ERROR_INVALID_PARAMETER;
  return FreeLibrary(static_cast<win32_hmodule>(module)) ? NO_ERROR
                                                     : static_cast<APIRET>(GetLastError());
}
