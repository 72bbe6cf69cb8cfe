// Module loading on Windows: DosLoadModule, DosQueryProcAddr, DosFreeModule
// over LoadLibraryExW, GetProcAddress and FreeLibrary, and the module search
// of module_search.hpp with Windows' folders.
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
// The Linux search also refuses a module that anyone may write to. Windows
// says who may write in a file's access control list, which this layer does
// not read: the install folder's ACL is the installer's to keep.
#include "windows_api.hpp"

#include "module_search.hpp"
#include "wide.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void copy_cut(char* out, ULONG size, const char* text) {
  if (out == nullptr || size == 0) return;
  std::size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A path that names the same place from every working folder and drive: a
// drive letter with its root ("C:\"), or a UNC path ("\\server\share").
// "C:x" and "\x" depend on the drive's or the process's current folder.
bool is_absolute(std::string_view path) {
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && is_separator(path[2]))
    return true;
  return path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
         !is_separator(path[2]);
}

bool is_regular_file(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// The running program's path, as the loader has it.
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

std::string environment_variable(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(name, value.data(), n);
  value.resize(n);
  return utf8_of(value);
}

}  // namespace

std::string own_module_folder_of(std::string_view program) {
  if (!is_absolute(program)) return {};
  auto slash = program.find_last_of("\\/");
  program = program.substr(0, slash);  // the program's folder
  slash = program.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  // Folder names are compared as Windows compares them, ignoring case.
  std::string_view name = program.substr(slash + 1);
  if (name.size() != 3 || CompareStringOrdinal(wide_of(name).c_str(), -1, L"bin", -1, TRUE) !=
                              CSTR_EQUAL)
    return {};
  return std::string(program.substr(0, slash)) + "\\lib\\hashrun";
}

std::vector<std::string> module_search_folders() {
  std::vector<std::string> folders;
  std::string list = environment_variable(L"HASHRUN_MODULE_PATH");
  std::string_view rest(list);
  while (!rest.empty()) {
    auto semicolon = rest.find(';');
    std::string_view folder = rest.substr(0, semicolon);
    if (is_absolute(folder)) folders.emplace_back(folder);
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  std::string own = own_module_folder_of(running_program());
  if (!own.empty()) folders.push_back(std::move(own));
  return folders;
}

APIRET find_module_file(std::string_view module_name, std::string* path) {
  if (module_name.empty() || module_name.find_first_of("\\/:") != std::string_view::npos ||
      module_name == "." || module_name == "..")
    return ERROR_MOD_NOT_FOUND;
  for (const std::string& folder : module_search_folders()) {
    std::string candidate = folder;
    if (!is_separator(candidate.back())) candidate += '\\';
    candidate += module_name;
    if (!is_regular_file(candidate)) continue;
    *path = std::move(candidate);
    return NO_ERROR;
  }
  return ERROR_MOD_NOT_FOUND;
}

APIRET DosLoadModule(char* object_name, ULONG object_name_size, const char* module_name,
                     HMODULE* module) {
  if (module_name == nullptr || module == nullptr) return ERROR_INVALID_PARAMETER;
  copy_cut(object_name, object_name_size, module_name);
  std::string path;
  if (APIRET rc = find_module_file(module_name, &path); rc != NO_ERROR) return rc;
  HMODULE handle = LoadLibraryExW(wide_of(path).c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) return static_cast<APIRET>(GetLastError());
  *module = handle;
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
