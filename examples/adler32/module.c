/* XADLER32.DLL: Adler-32, the check value of the zlib format (RFC 1950,
 * section 8.2), as a hashrun method module written in C.
 *
 * The method keeps two sums modulo 65521, the largest prime below 2^16:
 * A, one plus the sum of the bytes, and B, the sum of the successive values
 * of A. The check value is B * 65536 + A; its four bytes, most significant
 * first as RFC 1950 stores them, are the digest. The check value of the nine
 * bytes "123456789" is 091E01DE, that of no bytes 00000001.
 *
 * The entries come from <hashrun/digest_module.h>, which declares them with
 * C linkage and default visibility; the module keeps its one context in a
 * static variable, as the contract has it.
 *
 * The sums of a message also follow from those of its parts, so the module
 * offers the optional entries too: after a message X, the bytes of a part Y
 * of n bytes add A(Y) - 1 to A, and to B they add B(Y) and, for each of the
 * n bytes, the A(X) - 1 that every value of A in Y carries along:
 *
 *   A(XY) = A(X) + A(Y) - 1
 *   B(XY) = B(X) + B(Y) + n (A(X) - 1)      (all modulo 65521)
 *
 * A part's state is its own check value; any size is a part. */
#include <hashrun/digest_module.h>

#define ADLER32_MODULUS 65521u
/* The most bytes the sums may take before they must be reduced: the largest
 * n with 255 n (n + 1) / 2 + (n + 1) (65521 - 1) below 2^32. */
#define ADLER32_RUN 5552u

struct adler32_sums {
  uint32_t a, b;
};

static struct adler32_sums adler32;

/* The sums after `count` more bytes. */
static struct adler32_sums adler32_run(struct adler32_sums sums, const unsigned char* bytes,
                                       uint64_t count) {
  uint32_t a = sums.a, b = sums.b;
  while (count > 0) {
    uint32_t run = count < ADLER32_RUN ? (uint32_t)count : ADLER32_RUN;
    count -= run;
    while (run-- > 0) {
      a += *bytes++;
      b += a;
    }
    a %= ADLER32_MODULUS;
    b %= ADLER32_MODULUS;
  }
  sums.a = a;
  sums.b = b;
  return sums;
}

/* The check value's four bytes, most significant first. */
static void adler32_store(struct adler32_sums sums, unsigned char out[4]) {
  uint32_t value = sums.b << 16 | sums.a;
  out[0] = (unsigned char)(value >> 24);
  out[1] = (unsigned char)(value >> 16);
  out[2] = (unsigned char)(value >> 8);
  out[3] = (unsigned char)value;
}

int32_t DIGESTINIT(void) {
  adler32.a = 1;
  adler32.b = 0;
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  adler32 = adler32_run(adler32, bytes, count);
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  unsigned char digest[4];
  adler32_store(adler32, digest);
  hashrun_render_digest_text(digest, sizeof digest, text);
  return 0;
}

uint64_t DIGESTPARTSIZE(uint64_t wanted) { return wanted; }

/* Touches nothing but its arguments: it may run on several threads at once. */
int32_t DIGESTPART(const unsigned char* bytes, uint64_t count, uint64_t offset,
                   unsigned char* state) {
  struct adler32_sums part = {1, 0};
  (void)offset; /* the sums do not depend on where the part lies */
  adler32_store(adler32_run(part, bytes, count), state);
  return 0;
}

int32_t DIGESTJOIN(const unsigned char* states, uint32_t n, uint64_t part_bytes) {
  const uint64_t length = part_bytes % ADLER32_MODULUS;
  uint32_t i;
  for (i = 0; i < n; ++i, states += HASHRUN_PART_STATE_BYTES) {
    const uint32_t part_b = (uint32_t)states[0] << 8 | states[1];
    const uint32_t part_a = (uint32_t)states[2] << 8 | states[3];
    const uint32_t carried = (adler32.a + ADLER32_MODULUS - 1) % ADLER32_MODULUS;
    adler32.b = (uint32_t)((adler32.b + part_b + length * carried) % ADLER32_MODULUS);
    adler32.a = (adler32.a + part_a + ADLER32_MODULUS - 1) % ADLER32_MODULUS;
  }
  return 0;
}
