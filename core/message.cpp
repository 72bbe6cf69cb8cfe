/*
 * Fetches a code's system text and terminates it; 1 means failure.
 */
#include "message.hpp"

int lookup_message(APIRET code, char* buffer, ULONG size) {
  ULONG length = 0;
  if (DosGetMessage(nullptr, 0, buffer, size, code, "OSO001.MSG", &length) != NO_ERROR) return 1;
  buffer[length] = '\0';
  return 0;
}
