/* A test-only module that writes one byte past the NUL of its digest text,
 * as a module that clears a fixed-size field would. */
#include <hashrun/digest_module.h>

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
  unsigned char digest[8];
  fnv1a_bytes(hash, digest);
  hashrun_render_digest_text(digest, 8, text);
  text[17] = '\0';
  return 0;
}
