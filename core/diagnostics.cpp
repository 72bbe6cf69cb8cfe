#include "diagnostics.hpp"

#include "message.hpp"
#include "method_module.hpp"

#include <cstdarg>
#include <cstdio>

namespace companion {

const char* program_name = "hashrun";

namespace {
const message_guard* guard = nullptr;
}  // namespace

void guard_messages(const message_guard* g) { guard = g; }

void diagnostic(const char* format, ...) {
  if (guard != nullptr) guard->before(guard->context);
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", program_name);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  if (guard != nullptr) {
    std::fflush(stderr);
    guard->after(guard->context);
  }
}

std::string system_text(APIRET code) {
  char message[message_size];
  if (lookup_message(code, message, message_size) != 0) return "Error " + std::to_string(code);
  std::string text(message);
  // Windows' texts end in CR LF, the POSIX ones in LF.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace companion
