// SHA3-224, SHA3-256, SHA3-384 and SHA3-512 of FIPS 202: the sponge on
// Keccak-f[1600] with the SHA-3 domain padding. The four differ only in the
// digest length d, which sets the capacity 2d and so the rate 200 - 2d bytes.
// The extendable-output functions SHAKE128 and SHAKE256 of the same standard
// run the same sponge with capacities of 256 and 512 bits and the SHAKE
// domain bits, and an output length of the caller's choosing.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. sha3_init starts a message for a digest of 28, 32,
// 48 or 64 bytes and returns 0, or -1 for any other length (the context is
// then left as it was); shake_init starts one for SHAKE128 or SHAKE256
// (strength 128 or 256) with an output of 1 to rate bytes, one squeeze, and
// returns 0, or -1 for anything else, the context then left as it was.
// sha3_update takes the message in pieces of any size. sha3_final pads the
// message, writes the digest (or output) and then wipes the whole context to
// zero bytes: a finished context must be started again with sha3_init or
// shake_init. A zero-filled context (wiped, or never started) has rate
// 0 and is no SHA-3 state: updating it takes nothing and finishing it writes
// no bytes.
#pragma once

#include <cstddef>
#include <cstdint>

struct sha3_ctx {
  std::uint64_t state[25];   // lane (x, y) of FIPS 202 section 3.1.2 at state[x + 5y]
  std::uint8_t block[168];   // the block being filled; SHAKE128's rate is the largest
  std::uint32_t rate;        // bytes per block: 144, 136, 104 or 72; SHAKE 168 or 136
  std::uint32_t held;        // bytes held in block, 0 .. rate - 1
  std::uint32_t digest_bytes;
  std::uint32_t domain;      // the domain bits and pad10*1's first 1, as one byte
};

int sha3_init(sha3_ctx* ctx, std::size_t digest_bytes);
int shake_init(sha3_ctx* ctx, std::size_t strength, std::size_t output_bytes);
void sha3_update(sha3_ctx* ctx, const void* in, std::size_t inlen);
void sha3_final(sha3_ctx* ctx, void* out);

// The block step: for each of `count` consecutive blocks of `rate` bytes
// (a multiple of 8, at most 168), XOR the block into the first rate/8
// lanes, each lane's bytes least significant first (FIPS 202 section
// B.1), then apply Keccak-f[1600] (FIPS 202 section 3.4).
using sha3_blocks_fn = void (*)(std::uint64_t state[25], const std::uint8_t* blocks,
                                std::size_t count, std::size_t rate);

// Portable form, and the form for x86 processors with BMI1 and BMI2
// (present where the build has it, HASHRUN_SHA3_HAVE_BMI2; callable only
// where the processor has them).
void sha3_blocks_portable(std::uint64_t state[25], const std::uint8_t* blocks, std::size_t count,
                          std::size_t rate);
#if defined(HASHRUN_SHA3_HAVE_BMI2)
void sha3_blocks_bmi2(std::uint64_t state[25], const std::uint8_t* blocks, std::size_t count,
                      std::size_t rate);
#endif
// The form for x86 processors with AVX-512F and AVX-512VL
// (HASHRUN_SHA3_HAVE_AVX512; callable only where the processor has them and
// its OS saves the ZMM state).
#if defined(HASHRUN_SHA3_HAVE_AVX512)
void sha3_blocks_avx512(std::uint64_t state[25], const std::uint8_t* blocks, std::size_t count,
                        std::size_t rate);
#endif

// The AVX-512 step is chosen only where the processor offers AVX-512F and
// AVX-512VL with the ZMM state saved by its OS: the features that the step's
// NEEDS list names in CMakeLists.txt, which the choice at load tests
// (sha3_block_steps.hpp).

// The step that sha3_update and sha3_final run: chosen once, when the
// module is loaded, from what the processor offers. Tests may point it at
// another step.
extern sha3_blocks_fn sha3_block_step;
