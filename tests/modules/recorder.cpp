// A test module whose "digest" is the log of the calls it received: "I" for
// DIGESTINIT, "U<count>" for each DIGESTUPDATE, "R" for DIGESTRESULT, joined
// by blanks, e.g. "I U4096 U904 R". It shows the caller's call pattern.
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
char log_text[3000];
std::size_t log_length = 0;

void log_call(const char* entry) {
  std::size_t n = std::strlen(entry);
  if (log_length + n + 2 >= sizeof log_text) return;  // a long log stops growing
  if (log_length > 0) log_text[log_length++] = ' ';
  std::memcpy(log_text + log_length, entry, n);
  log_length += n;
  log_text[log_length] = '\0';
}
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTINIT(void) {
  log_length = 0;
  log_call("I");
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTUPDATE(
    const unsigned char*, std::uint32_t count) {
  char entry[16];
  std::snprintf(entry, sizeof entry, "U%u", static_cast<unsigned>(count));
  log_call(entry);
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTRESULT(char* text) {
  log_call("R");
  std::memcpy(text, log_text, log_length + 1);
  return 0;
}
