#include "file_input.hpp"

namespace {
APIRET last_error = NO_ERROR;
}

HFILE open_input(const char* name) {
  return open_input_mode(name, OPEN_FLAGS_SEQUENTIAL | OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY);
}

HFILE open_input_mode(const char* name, ULONG open_mode) {
  HFILE handle = 0;
  ULONG action = 0;
  APIRET rc = DosOpenL(name, &handle, &action, 0, FILE_NORMAL,
                       OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, open_mode, nullptr);
  if (rc != NO_ERROR) {
    set_input_error(rc);
    return 0;
  }
  return handle;
}

ULONG read_input(void* buffer, ULONG count, HFILE handle) {
  ULONG actual = 0;
  APIRET rc = DosRead(handle, buffer, count, &actual);
  if (rc != NO_ERROR) {
    set_input_error(rc);
    return 0;
  }
  return actual;
}

void close_input(HFILE handle) { (void)DosClose(handle); }

APIRET input_error() { return last_error; }

void set_input_error(APIRET code) { last_error = code; }
