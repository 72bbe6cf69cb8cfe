#include "native.hpp"

#include "windows_api.hpp"

#include <cstdint>
#include <io.h>

namespace native {

bool is_missing(APIRET code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool small_regular_file(HFILE input, std::uint64_t most) {
  if (input == 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(input);
  LARGE_INTEGER size;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) &&
         static_cast<std::uint64_t>(size.QuadPart) <= most;
}

long usable_cpus() {
  // The processors of its affinity mask (at most 64, one processor group).
  DWORD_PTR own = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &own, &system) && own != 0) {
    long n = 0;
    for (; own != 0; own &= own - 1) ++n;
    return n;
  }
  return 1;
}

bool is_terminal(int stream) { return _isatty(stream) != 0; }

void use_locale_ctype() {}

bool single_byte_locale() { return false; }

bool multibyte_printable(std::string_view bytes, std::size_t* length) {
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || bytes.size() < n) return false;
  std::uint32_t point = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char t = static_cast<unsigned char>(bytes[i]);
    if ((t & 0xC0) != 0x80) return false;
    point = point << 6 | (t & 0x3F);
  }
  static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
      point < 0xA0)
    return false;
  *length = n;
  return true;
}

std::filesystem::path to_path(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
std::string from_path(const std::filesystem::path& path) {
  std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace native
