/* A test-only module whose DIGESTUPDATE is a data object, not a function:
 * the name resolves, and calling it would jump into data. It cannot include
 * <hashrun/digest_module.h>, which declares DIGESTUPDATE a function. */
#include <stdint.h>

#define VISIBLE __attribute__((visibility("default")))

VISIBLE const unsigned char DIGESTUPDATE[16] = {0};

VISIBLE int32_t DIGESTINIT(void) { return 0; }

VISIBLE int32_t DIGESTRESULT(char* text) {
  text[0] = '0';
  text[1] = '0';
  text[2] = '\0';
  return 0;
}
