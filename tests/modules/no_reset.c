/* A test-only module whose DIGESTINIT does not start a new message: the hash
 * starts once, at load, and every message continues the one before. */
#include <hashrun/digest_module.h>

#include "fnv1a.h"

static uint64_t hash = FNV1A_OFFSET_BASIS;

int32_t DIGESTINIT(void) { return 0; }

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  hash = fnv1a_update(hash, bytes, count);
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  unsigned char digest[8];
  fnv1a_bytes(hash, digest);
  hashrun_render_digest_text(digest, 8, text);
  return 0;
}
