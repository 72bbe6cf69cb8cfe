#include "native.hpp"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <fnmatch.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

bool is_missing(APIRET code) { return code == ENOENT; }

bool small_regular_file(HFILE input, std::uint64_t most) {
  struct stat info;
  return fstat(static_cast<int>(input), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) <= most;
}

bool regular_file_size(HFILE input, std::uint64_t* size) {
  struct stat info;
  if (input == 0 || fstat(static_cast<int>(input), &info) != 0 || !S_ISREG(info.st_mode))
    return false;
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

APIRET read_at(HFILE input, void* buffer, ULONG count, std::uint64_t offset, ULONG* actual) {
  *actual = 0;
  ssize_t n;
  do {
    n = pread(static_cast<int>(input), buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return static_cast<APIRET>(errno);
  *actual = static_cast<ULONG>(n);
  return NO_ERROR;
}

long usable_cpus() {
#ifdef __linux__
  // Its affinity mask (taskset, cgroup cpusets), not every CPU online.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
}

bool is_terminal(int stream) { return isatty(stream) != 0; }

void use_locale_ctype() { std::setlocale(LC_CTYPE, ""); }

bool single_byte_locale() { return MB_CUR_MAX == 1; }

bool multibyte_printable(std::string_view bytes, std::size_t* length) {
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t n = std::mbrtowc(&wide, bytes.data(), bytes.size(), &state);
  if (n == 0 || n > bytes.size() || !std::iswprint(static_cast<wint_t>(wide))) return false;
  *length = n;
  return true;
}

std::filesystem::path to_path(const std::string& name) { return std::filesystem::path(name); }
std::string from_path(const std::filesystem::path& path) { return path.string(); }

bool matches_pattern(const std::string& pattern, const std::string& text) {
  return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

APIRET file_system_of(const std::string& name, std::uint64_t* file_system) {
  struct stat info;
  if (stat(name.c_str(), &info) != 0) return static_cast<APIRET>(errno);
  *file_system = static_cast<std::uint64_t>(info.st_dev);
  return NO_ERROR;
}

std::FILE* create_output_file(const std::string& name, APIRET* code) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr) *code = static_cast<APIRET>(errno);
  return file;
}

}  // namespace native
