// CRC-32C, the Castagnoli CRC of RFC 3720 (iSCSI) section 12.1 and appendix
// B.4: polynomial 0x1EDC6F41, bits taken least significant first (the
// reflected polynomial 0x82F63B78), the register started at all ones and
// complemented at the end. "123456789" gives E3069283.
//
// The caller owns the context, one 32-bit register; nothing is allocated.
// crc32c_init starts a message, crc32c_update takes it in pieces of any
// size, and crc32c_final writes the CRC as 4 bytes, most significant first,
// as CRC values are printed, and leaves the context as it was. A zero-
// filled context (never started) is the register of some other message: it
// takes bytes and gives a CRC without fault.
#pragma once

#include <cstddef>
#include <cstdint>

struct crc32c_ctx {
  std::uint32_t crc;  // the register, not yet complemented
};

void crc32c_init(crc32c_ctx* ctx);
void crc32c_update(crc32c_ctx* ctx, const void* in, std::size_t inlen);
void crc32c_final(const crc32c_ctx* ctx, unsigned char digest[4]);

// Parts of a message digested apart, on any thread, and joined into the
// context (the optional module entries; see crc32_parts.hpp). Any size is a
// part. crc32c_part writes the part's own CRC, 4 bytes, most significant
// first, touching nothing but its arguments; `offset` does not enter it.
// crc32c_join takes `n` such states, `stride` bytes apart, of parts of
// `part_bytes` bytes each that follow the bytes the context has taken.
std::uint64_t crc32c_part_size(std::uint64_t wanted);
void crc32c_part(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset,
                 unsigned char* state);
void crc32c_join(crc32c_ctx* ctx, const unsigned char* states, std::size_t stride, std::uint32_t n,
                 std::uint64_t part_bytes);

// The step: runs the register over `count` bytes, without the start value
// or the final complement.
using crc32c_bytes_fn = std::uint32_t (*)(std::uint32_t crc, const std::uint8_t* bytes,
                                          std::size_t count);

// Portable form (eight bytes a round through eight tables), and the form
// for x86-64 processors with SSE4.2 and PCLMULQDQ (present where the build
// has it, HASHRUN_CRC32C_HAVE_SSE42; callable only where the processor has
// both).
std::uint32_t crc32c_bytes_portable(std::uint32_t crc, const std::uint8_t* bytes,
                                    std::size_t count);
#if defined(HASHRUN_CRC32C_HAVE_SSE42)
std::uint32_t crc32c_bytes_sse42(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
#endif
// The form for x86-64 processors with AVX-512F and VPCLMULQDQ beside SSE4.2
// and PCLMULQDQ (HASHRUN_CRC32C_HAVE_AVX512; its build options include the
// SSE4.2 step's, so a build that has it has the SSE4.2 step too, which it
// runs on the pieces too short to fold).
#if defined(HASHRUN_CRC32C_HAVE_AVX512)
std::uint32_t crc32c_bytes_avx512(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);
#endif

// The AVX-512 step is chosen only where the processor offers all of its
// instructions and its OS saves the ZMM state: the features that the step's
// NEEDS list names in CMakeLists.txt, which the choice at load tests
// (crc32c_block_steps.hpp).

// The step that crc32c_update runs: chosen once, when the module is loaded,
// from what the processor offers. Tests may point it at another step.
extern crc32c_bytes_fn crc32c_step;
