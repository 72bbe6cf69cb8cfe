/* A test-only module that fills the whole 4096-byte digest text and writes
 * no NUL in it. Built as XNOEND.DLL, which does so for every message, and
 * as XLATEEND.DLL (NOEND_AFTER_EMPTY), which gives the empty message the
 * text "0": a program that learns the digest's length from the empty
 * message meets the fault only at a later file. */
#include <hashrun/digest_module.h>

#include <string.h>

static uint32_t seen;

int32_t DIGESTINIT(void) {
  seen = 0;
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  (void)bytes;
  seen += count;
  return 0;
}

int32_t DIGESTRESULT(char* text) {
#if defined(NOEND_AFTER_EMPTY)
  if (seen == 0) {
    text[0] = '0';
    text[1] = '\0';
    return 0;
  }
#endif
  memset(text, 'A', 4096);
  return 0;
}
