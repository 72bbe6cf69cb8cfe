/* A test-only module that appends its digest text to what it finds in the
   buffer, as a module relying on the buffer's promised zero bytes may. Its
   "digest" is the FNV-1a hash of the message in upper-case hexadecimal. */
#include <hashrun/digest_module.h>

#include <string.h>

#include "fnv1a.h"

static uint64_t hash;

int32_t DIGESTINIT(void) {
  hash = FNV1A_OFFSET_BASIS;
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  hash = fnv1a_update(hash, bytes, count);
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  static const char digits[] = "0123456789ABCDEF";
  unsigned char digest[8];
  char own[17];
  int i;
  fnv1a_bytes(hash, digest);
  for (i = 0; i < 8; ++i) {
    own[2 * i] = digits[digest[i] >> 4];
    own[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  own[16] = '\0';
  strcat(text, own);
  return 0;
}
