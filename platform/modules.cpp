// Module loading: DosLoadModule, DosQueryProcAddr, DosFreeModule over dlopen.
#include "module_search.hpp"
#include "os2.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <string_view>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies `text` into a caller's buffer of `size` bytes, cut to fit.
void copy_cut(char* out, ULONG size, const char* text) {
  if (out == nullptr || size == 0) return;
  std::size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool anyone_may_write(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWOTH) != 0;
}

// The running program's real path. /proc may be missing (a container
// without it); the kernel also hands every program the path it was started
// by (AT_EXECFN), which serves when it is absolute. argv[0] is whatever the
// caller chose, and a relative path depends on the working folder: neither
// names the program reliably, so without both there is no own folder.
std::string running_program() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) return std::string(path, static_cast<std::size_t>(n));
  const auto* given = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (given == nullptr || given[0] != '/' || realpath(given, path) == nullptr) return {};
  return path;
}

}  // namespace

std::string own_module_folder_of(std::string_view program) {
  if (program.empty() || program.front() != '/') return {};
  auto slash = program.rfind('/');
  program = program.substr(0, slash);  // the program's folder
  slash = program.rfind('/');
  if (program.substr(slash + 1) != "bin") return {};
  return std::string(program.substr(0, slash)) + "/lib/hashrun";
}

std::vector<std::string> module_search_folders() {
  std::vector<std::string> folders;
  if (const char* list = std::getenv("HASHRUN_MODULE_PATH")) {
    std::string_view rest(list);
    while (true) {
      auto colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  std::string own = own_module_folder_of(running_program());
  if (!own.empty()) folders.push_back(std::move(own));
  return folders;
}

APIRET find_module_file(std::string_view module_name, std::string* path) {
  if (module_name.empty() || module_name.find('/') != std::string_view::npos ||
      module_name == "." || module_name == "..")
    return ENOENT;
  for (const std::string& folder : module_search_folders()) {
    std::string candidate = folder + '/' + std::string(module_name);
    if (!is_regular_file(candidate)) continue;
    // The folder as searched and the folder the file really lies in, when
    // a symbolic link leads elsewhere.
    char real[PATH_MAX];
    if (realpath(candidate.c_str(), real) == nullptr) return static_cast<APIRET>(errno);
    std::string real_folder(real, std::string_view(real).rfind('/'));
    if (anyone_may_write(candidate) || anyone_may_write(folder) ||
        anyone_may_write(real_folder.empty() ? "/" : real_folder))
      return EACCES;
    *path = std::move(candidate);
    return NO_ERROR;
  }
  return ENOENT;
}

APIRET DosLoadModule(char* object_name, ULONG object_name_size, const char* module_name,
                     HMODULE* module) {
  if (module_name == nullptr || module == nullptr) return EINVAL;
  std::string path;
  if (APIRET rc = find_module_file(module_name, &path); rc != NO_ERROR) {
    copy_cut(object_name, object_name_size, module_name);
    return rc;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader says only that it could not map the file; a file this
    // user may not read is refused for that, not for its format.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      APIRET code = static_cast<APIRET>(errno);
      copy_cut(object_name, object_name_size, module_name);
      return code;
    }
    close(fd);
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
  // An entry is called, so it must be code: a data object under an entry's
  // name would be jumped into.
  Dl_info info;
  void* entry_symbol = nullptr;
  if (dladdr1(address, &info, &entry_symbol, RTLD_DL_SYMENT) == 0 || entry_symbol == nullptr)
    return ENOSYS;
  // ST_TYPE is the same in both ELF classes.
  const auto type = ELF64_ST_TYPE(static_cast<const ElfW(Sym)*>(entry_symbol)->st_info);
  if (type != STT_FUNC && type != STT_GNU_IFUNC) return ENOSYS;
  // POSIX guarantees that a dlsym result for a function converts to a
  // function pointer.
  *entry = reinterpret_cast<PFN>(address);
  return NO_ERROR;
}

APIRET DosFreeModule(HMODULE module) {
  if (module == nullptr) return EINVAL;
  return dlclose(module) == 0 ? NO_ERROR : EINVAL;
}
