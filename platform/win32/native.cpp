/*
 * Answers questions about open files, processors, terminals and text with Win32 and C runtime
 * calls, and matches wildcard patterns over UTF-8. The file functions take an HFILE as the kernel
 * handle itself, without turning 0, 1 or 2 into standard streams. Pattern matching runs from
 * matches_pattern into match_from, which walks pattern and text together by whole characters
 * through next_character and hands bracket sets to match_set. The functions keep no state between
 * calls; results go out through pointers that are mostly written on success alone.
 */
#include "native.hpp"

#include "windows_api.hpp"

#include <cstdint>
#include <io.h>

namespace native {

// The first code says the last name is absent, the second that a folder on the way to it is. Other
// failures, such as a denied access, do not count as missing.
bool is_missing(APIRET code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A pipe or console is refused by its type before a size is asked for, and a size equal to `most`
// still counts as small. Input 0 stands for standard input and is no handle, so it is refused
// first.
bool small_regular_file(HFILE input, std::uint64_t most) {
  if (input == 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(input);
  LARGE_INTEGER size;
  return GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) &&
         static_cast<std::uint64_t>(size.QuadPart) <= most;
}

bool regular_file_size(HFILE input, std::uint64_t* size) {
  if (input == 0) return false;
  HANDLE handle = reinterpret_cast<HANDLE>(input);
  LARGE_INTEGER length;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length)) return false;
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

// Reads from `offset` instead of the handle's current position. Reaching the end is success with
// *actual 0, so a caller must look at *actual as well as the code.
APIRET read_at(HFILE input, void* buffer, ULONG count, std::uint64_t offset, ULONG* actual) {
  *actual = 0;
  OVERLAPPED at = {};
  // The 64-bit offset goes in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(input), buffer, count, &got, &at)) {
    *actual = got;
    return NO_ERROR;
  }
  // A read that begins at or past the end fails so on a synchronous handle.
  const DWORD code = GetLastError();
  return code == ERROR_HANDLE_EOF ? NO_ERROR : static_cast<APIRET>(code);
}

long usable_cpus() {
  // The processors of its affinity mask (at most 64, one processor group).
  DWORD_PTR own = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &own, &system) && own != 0) {
    long n = 0;
    // Each round clears the lowest set bit, so the mask 1011 becomes 1010, 1000, 0 and counts 3.
    for (; own != 0; own &= own - 1) ++n;
    return n;
  }
  return 1;
}

bool is_terminal(int stream) { return _isatty(stream) != 0; }

int terminal_columns(int stream) {
  const DWORD which = stream == 0   ? STD_INPUT_HANDLE
                      : stream == 1 ? STD_OUTPUT_HANDLE
                                    : STD_ERROR_HANDLE;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(which), &info)) return 0;
  // Both edges belong to the window, hence the 1: columns 0 to 119 make 120. This is the visible
  // width, which the screen buffer may exceed.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// Writes straight to the handle, past the C library's buffer for stderr. A write that takes only
// part of the text counts as failure and is not continued.
bool write_aside(std::string_view text) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

void use_locale_ctype() {}

bool single_byte_locale() { return false; }

// Needs at least one byte. ASCII gives false here, as do C0 and C1, which could only begin
// overlong forms; *length is set on success alone.
bool multibyte_printable(std::string_view bytes, std::size_t* length) {
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || bytes.size() < n) return false;
  // The mask keeps the lead byte's payload: 1F for two bytes, 0F for three, 07 for four. E2 82 AC
  // gives 2, then 82, then 20AC (hexadecimal).
  std::uint32_t point = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char t = static_cast<unsigned char>(bytes[i]);
    if ((t & 0xC0) != 0x80) return false;
    point = point << 6 | (t & 0x3F);
  }
  // Indexed by length, the smallest code point that needs that many bytes; a lower one is
  // overlong, as E0 80 80 would be. The 0xA0 bound below also drops the control characters 0x80 to
  // 0x9F.
  static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[n] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF) ||
      point < 0xA0)
    return false;
  *length = n;
  return true;
}

namespace {

// The character at `at` of UTF-8 `text` as a code point, `at` moved past
// it; a byte that begins no valid sequence stands for itself.
std::uint32_t next_character(const std::string& text, std::size_t& at) {
  unsigned char c = static_cast<unsigned char>(text[at]);
  std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 1;
  // A sequence cut off by the end of the text gives its first byte alone. Every path moves `at`
  // forward, which the callers' loops rely on to finish.
  if (n == 1 || at + n > text.size()) {
    ++at;
    return c;
  }
  std::uint32_t point = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    unsigned char t = static_cast<unsigned char>(text[at + i]);
    if ((t & 0xC0) != 0x80) {
      ++at;
      return c;
    }
    point = point << 6 | (t & 0x3F);
  }
  at += n;
  return point;
}

// POSIX's character classes, of ASCII.
bool in_class(const std::string& name, std::uint32_t c) {
  const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  if (name == "alpha") return upper || lower;
  if (name == "digit") return digit;
  if (name == "alnum") return upper || lower || digit;
  if (name == "upper") return upper;
  if (name == "lower") return lower;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "punct") return c > ' ' && c < 0x7F && !upper && !lower && !digit;
  if (name == "print") return c >= ' ' && c < 0x7F;
  if (name == "graph") return c > ' ' && c < 0x7F;
  if (name == "cntrl") return c < ' ' || c == 0x7F;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  // An unknown class holds no character, but the set around it stays well formed.
  return false;
}

// The set at `at` (just past its '['), matched against `c`: true when the
// set is well formed, `at` then past its ']' and `*hit` its verdict.
bool match_set(const std::string& p, std::size_t& at, std::uint32_t c, bool* hit) {
  std::size_t i = at;
  bool negated = false;
  if (i < p.size() && (p[i] == '!' || p[i] == '^')) negated = true, ++i;
  bool found = false, first = true;
  // A ']' in first place is a member and does not close the set: "[]a]" holds ']' and 'a'.
  while (i < p.size() && (first || p[i] != ']')) {
    first = false;
    // "[:" opens a class only where ":]" closes it; else '[' is itself.
    if (std::size_t end; p.compare(i, 2, "[:") == 0 &&
                         (end = p.find(":]", i + 2)) != std::string::npos) {
      if (in_class(p.substr(i + 2, end - i - 2), c)) found = true;
      i = end + 2;
      continue;
    }
    if (p[i] == '\\' && i + 1 < p.size()) ++i;
    std::uint32_t low = next_character(p, i), high = low;
    // A '-' just before the closing ']' is a plain member, as in "[a-]". Otherwise it makes a
    // range with both ends included; a reversed range such as "z-a" holds nothing.
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      ++i;
      if (p[i] == '\\' && i + 1 < p.size()) ++i;
      high = next_character(p, i);
    }
    if (c >= low && c <= high) found = true;
  }
  // Without a closing ']' neither `at` nor `*hit` has been changed, so match_from can go on and
  // read the '[' literally.
  if (i >= p.size()) return false;
  at = i + 1;
  *hit = found != negated;
  return true;
}

bool match_from(const std::string& p, std::size_t pi, const std::string& t, std::size_t ti) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      // The rest of the pattern is tried at each character boundary, the end of the text included,
      // since a star may take everything. For "*.txt" on "a.txt" it fails at 0 and matches at 1.
      for (std::size_t from = ti; from <= t.size();) {
        if (match_from(p, pi, t, from)) return true;
        if (from == t.size()) break;
        next_character(t, from);
      }
      return false;
    }
    if (ti == t.size()) return false;
    std::uint32_t c = next_character(t, ti);
    if (p[pi] == '?') {
      ++pi;
      continue;
    }
    if (p[pi] == '[') {
      std::size_t at = pi + 1;
      bool hit = false;
      if (match_set(p, at, c, &hit)) {
        if (!hit) return false;
        pi = at;
        continue;
      }
      // A '[' that opens no set is itself.
    }
    if (p[pi] == '\\' && pi + 1 < p.size()) ++pi;
    if (next_character(p, pi) != c) return false;
  }
  return ti == t.size();
}

}  // namespace

// The whole text must match, and case counts. A star or '?' also takes folder separators and
// leading dots.
bool matches_pattern(const std::string& pattern, const std::string& text) {
  return match_from(pattern, 0, text, 0);
}

std::filesystem::path to_path(const std::string& name) {
  // char8_t marks the bytes as UTF-8; a plain char string would be read in the process's ANSI code
  // page on Windows.
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}
std::string from_path(const std::filesystem::path& path) {
  std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

std::FILE* create_output_file(const std::string& name, APIRET* code) {
  // The C library's open goes through CreateFileW, whose error is the
  // system's code that the messages know.
  std::FILE* file = _wfopen(to_path(name).c_str(), L"wb");
  if (file == nullptr) *code = static_cast<APIRET>(GetLastError());
  return file;
}

}  // namespace native
