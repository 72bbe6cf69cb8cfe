/*
 * Thin wrappers over DosOpenL, DosRead and DosClose in two layers: the status-returning calls do
 * the work, and the handle- and count-returning ones call them and store a failing code in one
 * shared cell, which a success leaves as it was.
 */
#include "file_input.hpp"

namespace {
APIRET last_error = NO_ERROR;
}

APIRET open_input_file(const char* name, ULONG open_mode, HFILE* handle) {
  ULONG action = 0;
  *handle = 0;
  // The action flags make a missing file an error instead of creating it.
  return DosOpenL(name, handle, &action, 0, FILE_NORMAL,
                  OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, open_mode, nullptr);
}

APIRET read_input_block(HFILE handle, void* buffer, ULONG count, ULONG* actual) {
  *actual = 0;
  return DosRead(handle, buffer, count, actual);
}

void close_input(HFILE handle) { (void)DosClose(handle); }

HFILE open_input(const char* name) { return open_input_mode(name, input_open_mode); }

HFILE open_input_mode(const char* name, ULONG open_mode) {
  HFILE handle = 0;
  APIRET rc = open_input_file(name, open_mode, &handle);
  if (rc != NO_ERROR) {
    set_input_error(rc);
    return 0;
  }
  return handle;
}

ULONG read_input(void* buffer, ULONG count, HFILE handle) {
  ULONG actual = 0;
  APIRET rc = read_input_block(handle, buffer, count, &actual);
  if (rc != NO_ERROR) {
    set_input_error(rc);
    return 0;
  }
  return actual;
}

APIRET input_error() { return last_error; }

void set_input_error(APIRET code) { last_error = code; }
