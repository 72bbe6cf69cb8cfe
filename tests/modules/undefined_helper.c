/* A test-only module that calls a function nothing defines: the loader
 * refuses it, and its reason names the symbol. It is linked without
 * -z defs, which would have refused it at the link. */
#include <hashrun/digest_module.h>

void helper(void);

int32_t DIGESTINIT(void) {
  helper();
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  (void)bytes;
  (void)count;
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  text[0] = '\0';
  return 0;
}
