// A test module whose DIGESTUPDATE is a data object, not a function: a
// program that bound it as an entry would jump into data. DIGESTINIT and
// DIGESTRESULT are real; calling them is a fault, which the test sees as the
// text "called".
#include <cstdint>
#include <cstdio>

extern "C" std::int32_t DIGESTINIT(void) {
  std::fputs("called", stdout);
  return 0;
}

extern "C" const unsigned char DIGESTUPDATE[16] = {0};

extern "C" std::int32_t DIGESTRESULT(char*) {
  std::fputs("called", stdout);
  return 0;
}
