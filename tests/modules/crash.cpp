// A test module that ends its process in DIGESTUPDATE on a block that begins
// with "CRASH", as a faulty module would, and takes a second over a block
// that begins with "SLEEP", as a slow file would. Its "digest" text is the
// message length in bytes, as 16 upper-case hexadecimal digits.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
std::uint64_t length = 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTINIT(void) {
  length = 0;
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTUPDATE(
    const unsigned char* bytes, std::uint32_t count) {
#ifdef _WIN32
  if (count >= 5 && std::memcmp(bytes, "CRASH", 5) == 0) TerminateProcess(GetCurrentProcess(), 3);
  if (count >= 5 && std::memcmp(bytes, "SLEEP", 5) == 0) Sleep(1000);
#else
  if (count >= 5 && std::memcmp(bytes, "CRASH", 5) == 0) std::raise(SIGKILL);
  if (count >= 5 && std::memcmp(bytes, "SLEEP", 5) == 0) sleep(1);
#endif
  length += count;
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t DIGESTRESULT(char* text) {
  std::snprintf(text, 17, "%016llX", static_cast<unsigned long long>(length));
  return 0;
}
