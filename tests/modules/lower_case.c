/* A test-only module whose digest text is in lower case. */
#include <hashrun/digest_module.h>

#include "fnv1a.h"

/* Carries one running FNV-1a state from DIGESTINIT through DIGESTUPDATE to DIGESTRESULT, so two
   messages cannot be interleaved. */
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
  static const char digits[] = "0123456789abcdef";
  unsigned char digest[8];
  int i;
  fnv1a_bytes(hash, digest);
  for (i = 0; i < 8; ++i) {
    /* The high nibble goes first: 0xAF at i = 1 puts 'a' in text[2] and 'f' in text[3]. */
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  text[16] = '\0';
  return 0;
}
