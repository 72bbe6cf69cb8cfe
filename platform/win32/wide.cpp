/*
 * Converts between UTF-8 and UTF-16 in two passes: one call measures, the next fills a string of
 * exactly that size.
 */
#include "wide.hpp"

#include <windows.h>

std::wstring wide_of(std::string_view utf8) {
  if (utf8.empty()) return {};
  // With the length passed explicitly, the view needs no NUL and n counts none: bytes C3 A9 give
  // 1.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                              static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), n);
  return wide;
}

std::string utf8_of(std::wstring_view wide) {
  // The system call rejects a length of zero, so empty text returns early.
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}
