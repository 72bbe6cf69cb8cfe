// Module loading: DosLoadModule, DosQueryProcAddr, DosFreeModule over dlopen.
#include "os2.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies `text` into a caller's buffer of `size` bytes, cut to fit.
void copy_cut(char* out, ULONG size, const char* text) {
  if (out == nullptr || size == 0) return;
  std::size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// lib/hashrun/ beside the bin/ folder of the running program.
std::string own_module_folder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<std::size_t>(n));
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash);  // .../bin
  slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash);  // the prefix
  return path + "/lib/hashrun";
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first folder of the module search that holds `name`, joined to it.
std::string find_module(std::string_view name) {
  if (const char* list = std::getenv("HASHRUN_MODULE_PATH")) {
    std::string_view rest(list);
    while (true) {
      auto colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      if (!folder.empty() && folder.front() == '/') {
        std::string candidate(folder);
        candidate += '/';
        candidate += name;
        if (is_regular_file(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::string folder = own_module_folder();
  if (!folder.empty()) {
    std::string candidate = folder + '/' + std::string(name);
    if (is_regular_file(candidate)) return candidate;
  }
  return {};
}

}  // namespace

APIRET DosLoadModule(char* object_name, ULONG object_name_size, const char* module_name,
                     HMODULE* module) {
  if (module_name == nullptr || module == nullptr) return EINVAL;
  std::string_view name(module_name);
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    copy_cut(object_name, object_name_size, module_name);
    return ENOENT;
  }
  std::string path = find_module(name);
  if (path.empty()) {
    copy_cut(object_name, object_name_size, module_name);
    return ENOENT;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    copy_cut(object_name, object_name_size, why != nullptr ? why : module_name);
    return ENOEXEC;
  }
  *module = handle;
  return NO_ERROR;
}

APIRET DosQueryProcAddr(HMODULE module, ULONG ordinal, const char* name, PFN* entry) {
  if (module == nullptr || entry == nullptr || name == nullptr || ordinal != 0) return EINVAL;
  dlerror();
  void* address = dlsym(module, name);
  if (address == nullptr) return ENOSYS;
  // POSIX guarantees that a dlsym result for a function converts to a
  // function pointer.
  *entry = reinterpret_cast<PFN>(address);
  return NO_ERROR;
}

APIRET DosFreeModule(HMODULE module) {
  if (module == nullptr) return EINVAL;
  return dlclose(module) == 0 ? NO_ERROR : EINVAL;
}
