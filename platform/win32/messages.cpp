// The system message file OSO001.MSG on Windows: the texts FormatMessage
// gives for the system's error numbers, in the system's language, as UTF-8,
// each ending in the line end the system's text ends in (CR LF).
#include "windows_api.hpp"

#include "wide.hpp"

#include <cstring>
#include <string>

APIRET DosGetMessage(const char* const* /*insertions*/, ULONG insertion_count, char* buffer,
                     ULONG buffer_size, ULONG message_number, const char* message_file,
                     ULONG* message_length) {
  if (buffer == nullptr || message_length == nullptr || message_file == nullptr)
    return ERROR_INVALID_PARAMETER;
  if (std::strcmp(message_file, "OSO001.MSG") != 0) return ERROR_FILE_NOT_FOUND;
  if (insertion_count != 0) return ERROR_INVALID_PARAMETER;
  if (message_number == 0) return ERROR_MR_MID_NOT_FOUND;
  wchar_t* wide = nullptr;
  // Language 0: the thread's, then the user's, then the system's language.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, message_number, 0, reinterpret_cast<wchar_t*>(&wide), 0,
                           nullptr);
  if (n == 0) return ERROR_MR_MID_NOT_FOUND;
  std::string text = utf8_of(std::wstring_view(wide, n));
  LocalFree(wide);
  // The text and room for the caller's NUL.
  if (text.empty()) return ERROR_MR_MID_NOT_FOUND;
  if (text.size() + 1 > buffer_size) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(buffer, text.data(), text.size());
  *message_length = static_cast<ULONG>(text.size());
  return NO_ERROR;
}
