/* A test-only module that fills the whole 4096-byte digest text and writes
 * no NUL in it. */
#include <hashrun/digest_module.h>

#include <string.h>

int32_t DIGESTINIT(void) { return 0; }

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  (void)bytes;
  (void)count;
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  memset(text, 'A', 4096);
  return 0;
}
