// The companions' messages in coreutils' form, "program: text" on standard
// error, and the system's text for a return code as they quote it.
#pragma once

#include "os2.hpp"

#include <string>

namespace companion {

// The program's name in its messages; set once by main.
extern const char* program_name;

// mingw-w64's C++ stdio is its own, of C99 formats, not msvcrt's.
#ifdef __MINGW_PRINTF_FORMAT
#define HASHRUN_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define HASHRUN_PRINTF_FORMAT printf
#endif

// "program: " and the text on standard error. Standard output is flushed
// first, so that a terminal showing both streams shows them in order.
void diagnostic(const char* format, ...) __attribute__((format(HASHRUN_PRINTF_FORMAT, 1, 2)));

// Told before and after each diagnostic, so that a progress line on the
// same terminal is taken off first and drawn again after (not null:
// both functions are given).
struct message_guard {
  void (*before)(void* context);
  void (*after)(void* context);
  void* context;
};
// The guard of the messages from now on; null for none.
void guard_messages(const message_guard* guard);

// The system's text for `code`, without its line end, as hashrun reports it.
std::string system_text(APIRET code);

}  // namespace companion
