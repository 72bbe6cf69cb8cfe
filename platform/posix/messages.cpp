// The system message file OSO001.MSG: the C library's descriptions of error
// numbers, as DosGetMessage texts.
#include "os2.hpp"

#include <cerrno>
#include <climits>
#include <cstring>

APIRET DosGetMessage(const char* const* /*insertions*/, ULONG insertion_count, char* buffer,
                     ULONG buffer_size, ULONG message_number, const char* message_file,
                     ULONG* message_length) {
  if (buffer == nullptr || message_length == nullptr || message_file == nullptr) return EINVAL;
  if (std::strcmp(message_file, "OSO001.MSG") != 0) return ENOENT;
  if (insertion_count != 0) return EINVAL;
  if (message_number == 0 || message_number > INT_MAX) return ENOMSG;
  // strerrordesc_np, unlike strerror, gives no made-up "Unknown error N"
  // text for numbers that have none, and does not depend on the locale.
  const char* text = strerrordesc_np(static_cast<int>(message_number));
  if (text == nullptr) return ENOMSG;
  std::size_t length = std::strlen(text);
  // The text, its line end and room for the caller's NUL.
  if (length + 2 > buffer_size) return EOVERFLOW;
  std::memcpy(buffer, text, length);
  buffer[length] = '\n';
  *message_length = static_cast<ULONG>(length + 1);
  return NO_ERROR;
}
