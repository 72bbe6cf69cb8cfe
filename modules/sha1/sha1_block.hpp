// The SHA-1 block step: the compression function of FIPS 180-4 section 6.1.2
// applied to `count` consecutive 64-byte blocks, chaining through `hash`
// (H0..H4). Padding, buffering and the bit count stay in sha1.cpp; only this
// step has processor-specific forms, all giving the same words.
#pragma once

#include <cstddef>
#include <cstdint>

using sha1_block_step = void (*)(std::uint32_t hash[5], const std::uint8_t* blocks,
                                 std::size_t count);

// The standard's first method of computation, with the whole 80-word
// schedule; runs on every processor.
void sha1_blocks_portable(std::uint32_t hash[5], const std::uint8_t* blocks, std::size_t count);

#if defined(HASHRUN_SHA1_HAVE_SHANI)
// The x86 SHA extensions (SHA1RNDS4, SHA1NEXTE, SHA1MSG1, SHA1MSG2) with
// SSSE3/SSE4.1 shuffles. Only for processors where sha1_shani_usable().
void sha1_blocks_shani(std::uint32_t hash[5], const std::uint8_t* blocks, std::size_t count);
#endif

#if defined(HASHRUN_SHA1_HAVE_ARMV8)
// The Armv8-A cryptographic extension (SHA1C, SHA1P, SHA1M, SHA1H, SHA1SU0,
// SHA1SU1). Only for processors where sha1_armv8_usable().
void sha1_blocks_armv8(std::uint32_t hash[5], const std::uint8_t* blocks, std::size_t count);
#endif

// Whether this build has the step, and this processor and the OS can run it.
bool sha1_shani_usable();
bool sha1_armv8_usable();

// The step SHA1Input and SHA1ProcessMessageBlock use, chosen once when the
// program or module is loaded: the accelerated one where usable, else the
// portable one.
extern const sha1_block_step sha1_blocks;
