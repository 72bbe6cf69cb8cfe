/* XPFLOOR.DLL, for the benchmark only: XFLOOR.DLL with the part entries,
 * all of which do nothing, so that `hashrun pfloor FILE` costs what reading
 * a large file's parts on every CPU costs without a method: the parallel
 * read floor. Its digest text is always sixteen zeros. */
#include <hashrun/digest_module.h>

#include <string.h>

int32_t DIGESTINIT(void) { return 0; }

int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count) {
  (void)bytes;
  (void)count;
  return 0;
}

int32_t DIGESTRESULT(char* text) {
  memcpy(text, "0000000000000000", 17);
  return 0;
}

HASHRUN_EXPORT uint64_t DIGESTPARTSIZE(uint64_t wanted);
HASHRUN_EXPORT int32_t DIGESTPART(const unsigned char* bytes, uint64_t count, uint64_t offset,
                                  unsigned char* state);
HASHRUN_EXPORT int32_t DIGESTJOIN(const unsigned char* states, uint32_t n, uint64_t part_bytes);

uint64_t DIGESTPARTSIZE(uint64_t wanted) { return wanted; }

int32_t DIGESTPART(const unsigned char* bytes, uint64_t count, uint64_t offset,
                   unsigned char* state) {
  (void)bytes;
  (void)count;
  (void)offset;
  (void)state;
  return 0;
}

int32_t DIGESTJOIN(const unsigned char* states, uint32_t n, uint64_t part_bytes) {
  (void)states;
  (void)n;
  (void)part_bytes;
  return 0;
}
