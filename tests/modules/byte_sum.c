/* Test-only modules that offer the optional entries with one fault each.
 * The "digest" is the sum of the bytes modulo 2^32, in 8 hexadecimal digits:
 * a part's state is its own sum and a join adds the states, so the joined
 * text is the sequential one unless the fault bites.
 *
 * NO_JOIN: DIGESTJOIN is not defined (two of the three optional entries).
 * FIRST_STATE_ONLY: DIGESTJOIN adds only the first of the states it is given. */
#include <hashrun/digest_module.h>

static uint32_t sum;

static uint32_t add_bytes(uint32_t to, const unsigned char* bytes, uint64_t count) {
  while (count-- > 0) to += *bytes++;
  return to;
}

int32_t DIGESTINIT(void) {
  sum = 0;
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  sum = add_bytes(sum, bytes, count);
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  unsigned char digest[4];
  digest[0] = (unsigned char)(sum >> 24);
  digest[1] = (unsigned char)(sum >> 16);
  digest[2] = (unsigned char)(sum >> 8);
  digest[3] = (unsigned char)sum;
  hashrun_render_digest_text(digest, sizeof digest, text);
  return 0;
}

uint64_t DIGESTPARTSIZE(uint64_t wanted) { return wanted; }

int32_t DIGESTPART(const unsigned char* bytes, uint64_t count, uint64_t offset,
                   unsigned char* state) {
  uint32_t part = add_bytes(0, bytes, count);
  (void)offset;
  state[0] = (unsigned char)part;
  state[1] = (unsigned char)(part >> 8);
  state[2] = (unsigned char)(part >> 16);
  state[3] = (unsigned char)(part >> 24);
  return 0;
}

#ifndef NO_JOIN
int32_t DIGESTJOIN(const unsigned char* states, uint32_t n, uint64_t part_bytes) {
  uint32_t i;
  (void)part_bytes;
#ifdef FIRST_STATE_ONLY
  if (n > 1) n = 1;
#endif
  for (i = 0; i < n; ++i, states += HASHRUN_PART_STATE_BYTES)
    sum += (uint32_t)states[0] | (uint32_t)states[1] << 8 | (uint32_t)states[2] << 16 |
           (uint32_t)states[3] << 24;
  return 0;
}
#endif
