/* The method of the test-only C modules: FNV-1a with 64 bits (Fowler, Noll
 * and Vo; offset basis and prime from the FNV reference). It takes every
 * byte in order, so a module that drops, repeats or reorders bytes shows it,
 * and it is short enough to sit beside each module's fault. The digest bytes
 * are the hash most significant byte first. */
#ifndef HASHRUN_TEST_FNV1A_H
#define HASHRUN_TEST_FNV1A_H

#include <stdint.h>

#define FNV1A_OFFSET_BASIS UINT64_C(0xcbf29ce484222325)
#define FNV1A_PRIME UINT64_C(0x100000001b3)

static inline uint64_t fnv1a_update(uint64_t hash, const unsigned char* bytes, uint32_t count) {
  uint32_t i;
  for (i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * FNV1A_PRIME;
  return hash;
}

static inline void fnv1a_bytes(uint64_t hash, unsigned char digest[8]) {
  int i;
  for (i = 0; i < 8; ++i) digest[i] = (unsigned char)(hash >> (56 - 8 * i));
}

#endif
