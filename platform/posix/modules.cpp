// Module loading over POSIX: the module search's system part
// (module_system.hpp) over dlopen, and DosQueryProcAddr and DosFreeModule.
#include "module_search.hpp"
#include "module_system.hpp"
#include "os2.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <vector>
#include <string>
#include <string_view>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether every loadable segment of the ELF file `fd` lies within the file.
// The loader maps each segment's file range and then touches it: a range
// past the end of a cut file is a mapping without pages behind it, and the
// first touch of it ends the process with SIGBUS instead of a refusal. A
// file of another class or byte order than the program's is left to the
// loader, which refuses it from its header alone.
bool segments_within_file(int fd, std::string* reason) {
  struct stat st;
  if (fstat(fd, &st) != 0) return true;  // the loader will say why
  const auto size = static_cast<std::uint64_t>(st.st_size);
  ElfW(Ehdr) header;
  if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return true;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB
                                                                             : ELFDATA2MSB))
    return true;
  const std::uint64_t table_size = std::uint64_t{header.e_phnum} * header.e_phentsize;
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phoff > size ||
      table_size > size - header.e_phoff) {
    *reason = "the program headers lie past the end of the file";
    return false;
  }
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (pread(fd, segments.data(), table_size, static_cast<off_t>(header.e_phoff)) !=
      static_cast<ssize_t>(table_size)) {
    *reason = "the program headers cannot be read";
    return false;
  }
  for (const ElfW(Phdr)& segment : segments) {
    if (segment.p_type == PT_LOAD &&
        (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
      *reason = "a loadable segment lies past the end of the file";
      return false;
    }
  }
  return true;
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The name the loader opens the module file open at `fd` (`st`) by: on
// Linux the descriptor's own name under /proc, which leads to the open file
// whatever its path names by now; the path where /proc is not mounted, and
// on other systems.
std::string loader_name(int fd, const struct stat& st, const std::string& path) {
#ifdef __linux__
  std::string name = descriptor_path(fd);
  struct stat seen;
  if (stat(name.c_str(), &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino)
    return name;
#else
  (void)fd;
  (void)st;
#endif
  return path;
}

// The loader knows a loaded object by the names it was opened by, and
// answers a later dlopen of one of them with that object without opening
// anything. A descriptor's name stays a loaded module's own only while the
// descriptor stays open: closed, its number goes to the next file opened,
// and the next module opened under it would be answered with this one. So
// the descriptor of a module loaded by that name stays open for as long as
// the module stays loaded, and a file loaded so already is loaded again by
// its first name.
struct descriptor_load {
  void* handle;
  int fd;
  dev_t device;
  ino_t inode;
};
std::mutex descriptor_loads_mutex;
std::vector<descriptor_load> descriptor_loads;

// dlopen of the module file open at `fd` (`st`), known to pass the trust
// rule as `path`; `fd` is kept while the module is loaded by its name, and
// closed otherwise.
void* open_descriptor(int fd, const struct stat& st, const std::string& path) {
  const std::lock_guard<std::mutex> lock(descriptor_loads_mutex);
  for (const descriptor_load& load : descriptor_loads) {
    if (load.device == st.st_dev && load.inode == st.st_ino) {
      close(fd);
      return dlopen(descriptor_path(load.fd).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
  }
  const std::string name = loader_name(fd, st, path);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle != nullptr && name != path) {
    descriptor_loads.push_back({handle, fd, st.st_dev, st.st_ino});
  } else {
    close(fd);
  }
  return handle;
}

// After a dlclose of `handle`: the descriptor its name needs goes once the
// module is no longer loaded (a module may stay, held by another handle
// to the same file or marked not to be unloaded).
void release_descriptor(void* handle) {
  const std::lock_guard<std::mutex> lock(descriptor_loads_mutex);
  for (auto load = descriptor_loads.begin(); load != descriptor_loads.end(); ++load) {
    if (load->handle != handle) continue;
    if (void* still = dlopen(descriptor_path(load->fd).c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(still);
    } else {
      dlerror();
      close(load->fd);
      descriptor_loads.erase(load);
    }
    return;
  }
}

}  // namespace

namespace module_system {

const char list_separator = ':';
const char folder_separator = '/';
const std::string_view name_refused_characters = "/";
// The Filesystem Hierarchy Standard's places: /usr for the distribution,
// /usr/local for what the local administrator installs.
const std::string_view system_program_folder = "/usr/bin";
const std::string_view local_module_folder = "/usr/local/lib/hashrun";
const APIRET not_found = ENOENT;
const APIRET invalid_argument = EINVAL;

bool is_separator(char c) { return c == '/'; }

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

bool is_bin_folder_name(std::string_view name) { return name == "bin"; }

std::string module_path_setting() {
  const char* value = std::getenv("HASHRUN_MODULE_PATH");
  return value != nullptr ? value : "";
}

// /proc may be missing (a container without it); the kernel also hands
// every program the path it was started by (AT_EXECFN), which serves when
// it is absolute. argv[0] is whatever the caller chose, and a relative path
// depends on the working folder: neither names the program reliably, so
// without both there is no own folder.
std::string running_program() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) return std::string(path, static_cast<std::size_t>(n));
  const auto* given = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (given == nullptr || given[0] != '/' || realpath(given, path) == nullptr) return {};
  return path;
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

APIRET may_load(const std::string& path) { return module_file_trust(path); }

// The file is opened once, and the trust rule and the segment check are
// asked of the open file, which is the file loaded: the loader does not
// look the path up again after the check. O_NONBLOCK keeps a FIFO put in
// the file's place from stopping the open; nothing but a regular file is
// loaded.
APIRET load(const std::string& path, HMODULE* module, std::string* reason) {
  // The loader says only that it could not map a file; a file this user may
  // not read is refused for that, not for its format.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return static_cast<APIRET>(errno);
  // The descriptor may stay open while the module is loaded: it must not be
  // standard input, output or error of a program started with one closed,
  // which would then read or write the module file.
  if (fd <= STDERR_FILENO) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(fd);
    if (moved < 0) return static_cast<APIRET>(error);
    fd = moved;
  }
  struct stat st;
  APIRET rc = fstat(fd, &st) == 0 ? NO_ERROR : static_cast<APIRET>(errno);
  if (rc == NO_ERROR && !S_ISREG(st.st_mode)) rc = ENOEXEC;
  if (rc == NO_ERROR) rc = module_descriptor_trust(fd, path);
  if (rc == NO_ERROR && !segments_within_file(fd, reason)) rc = ENOEXEC;
  if (rc != NO_ERROR) {
    close(fd);
    return rc;
  }
  void* handle = open_descriptor(fd, st, path);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (why != nullptr) *reason = why;
    return ENOEXEC;
  }
  *module = handle;
  return NO_ERROR;
}

}  // namespace module_system

APIRET module_file_segments_fit(const std::string& path, std::string* why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<APIRET>(errno);
  std::string reason;
  const bool whole = segments_within_file(fd, &reason);
  close(fd);
  if (whole) return NO_ERROR;
  if (why != nullptr) *why = reason;
  return ENOEXEC;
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
  if (dlclose(module) != 0) return EINVAL;
  release_descriptor(module);
  return NO_ERROR;
}
