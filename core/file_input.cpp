#include "file_input.hpp"

APIRET open_input_file(const char* name, ULONG open_mode, HFILE* handle) {
  ULONG action = 0;
  *handle = 0;
  return DosOpenL(name, handle, &action, 0, FILE_NORMAL,
                  OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW, open_mode, nullptr);
}

APIRET open_walked_file(const char* name, ULONG open_mode, const file_identity& seen, bool follow,
                        HFILE* handle, bool* same) {
  *handle = 0;
  return open_identified_file(name, seen, follow, open_mode, handle, same);
}

APIRET read_input_block(HFILE handle, void* buffer, ULONG count, ULONG* actual) {
  *actual = 0;
  return DosRead(handle, buffer, count, actual);
}

void close_input(HFILE handle) { (void)DosClose(handle); }
