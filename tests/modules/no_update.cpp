// A test module that lacks DIGESTUPDATE; calling any of its entries is a
// fault, which the test sees as the text "called".
#include <cstdint>
#include <cstdio>

extern "C" std::int32_t DIGESTINIT(void) {
  std::fputs("called", stdout);
  return 0;
}

extern "C" std::int32_t DIGESTRESULT(char*) {
  std::fputs("called", stdout);
  return 0;
}
