// CRC-32 of ISO 3309 (HDLC) and ITU-T V.42, the CRC of zip, gzip (RFC 1952
// section 8) and PNG: polynomial 0x04C11DB7, bits taken least significant
// first (the reflected polynomial 0xEDB88320), the register started at all
// ones and complemented at the end. "123456789" gives CBF43926.
//
// The caller owns the context, one 32-bit register; nothing is allocated.
// crc32_init starts a message, crc32_update takes it in pieces of any size,
// and crc32_final writes the CRC as 4 bytes, most significant first, as CRC
// values are printed, and leaves the context as it was. A zero-filled
// context (never started) is the register of some other message: it takes
// bytes and gives a CRC without fault.
#pragma once

#include <cstddef>
#include <cstdint>

struct crc32_ctx {
  std::uint32_t crc;  // the register, not yet complemented
};

void crc32_init(crc32_ctx* ctx);
void crc32_update(crc32_ctx* ctx, const void* in, std::size_t inlen);
void crc32_final(const crc32_ctx* ctx, unsigned char digest[4]);

// Parts of a message digested apart, on any thread, and joined into the
// context (the optional module entries; see crc32_parts.hpp). Any size is a
// part. crc32_part writes the part's own CRC, 4 bytes, most significant
// first, touching nothing but its arguments; `offset` does not enter it.
// crc32_join takes `n` such states, `stride` bytes apart, of parts of
// `part_bytes` bytes each that follow the bytes the context has taken.
std::uint64_t crc32_part_size(std::uint64_t wanted);
void crc32_part(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset,
                unsigned char* state);
void crc32_join(crc32_ctx* ctx, const unsigned char* states, std::size_t stride, std::uint32_t n,
                std::uint64_t part_bytes);

// The step: runs the register over `count` bytes, without the start value
// or the final complement.
using crc32_bytes_fn = std::uint32_t (*)(std::uint32_t crc, const std::uint8_t* bytes,
                                         std::size_t count);

// Portable form (eight bytes a round through eight tables), and the form
// for x86-64 processors with PCLMULQDQ (present where the build has it,
// HASHRUN_CRC32_HAVE_PCLMUL; callable only where the processor has it).
std::uint32_t crc32_bytes_portable(std::uint32_t crc, const std::uint8_t* bytes,
                                   std::size_t count);
#if defined(HASHRUN_CRC32_HAVE_PCLMUL)
std::uint32_t crc32_bytes_pclmul(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
#endif

// The step that crc32_update runs: chosen once, when the module is loaded,
// from what the processor offers. Tests may point it at another step.
extern crc32_bytes_fn crc32_step;
