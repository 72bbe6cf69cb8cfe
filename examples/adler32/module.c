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
 * static variable, as the contract has it. */
#include <hashrun/digest_module.h>

#define ADLER32_MODULUS 65521u
/* The most bytes the sums may take before they must be reduced: the largest
 * n with 255 n (n + 1) / 2 + (n + 1) (65521 - 1) below 2^32. */
#define ADLER32_RUN 5552u

static struct {
  uint32_t a, b;
} adler32;

int32_t DIGESTINIT(void) {
  adler32.a = 1;
  adler32.b = 0;
  return 0;
}

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  uint32_t a = adler32.a, b = adler32.b;
  while (count > 0) {
    uint32_t run = count < ADLER32_RUN ? count : ADLER32_RUN;
    count -= run;
    while (run-- > 0) {
      a += *bytes++;
      b += a;
    }
    a %= ADLER32_MODULUS;
    b %= ADLER32_MODULUS;
  }
  adler32.a = a;
  adler32.b = b;
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  uint32_t value = adler32.b << 16 | adler32.a;
  unsigned char digest[4];
  digest[0] = (unsigned char)(value >> 24);
  digest[1] = (unsigned char)(value >> 16);
  digest[2] = (unsigned char)(value >> 8);
  digest[3] = (unsigned char)value;
  hashrun_render_digest_text(digest, sizeof digest, text);
  return 0;
}
