// BLAKE2s of RFC 7693, in the shape of the routines of its appendix C.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. blake2s_init starts a message for a digest of
// `outlen` bytes (1 to 32), keyed when `keylen` (0 to 32) is not 0, and
// returns 0, or -1 for a parameter out of range (the context is then left
// as it was). blake2s_update takes the message in pieces of any size.
// Handed a null pointer, blake2s_update and blake2s_final do nothing.
// blake2s_final writes the `outlen` digest bytes and then wipes the whole
// context to zero bytes: a finished context must be started again with
// blake2s_init. A zero-filled context (wiped, or never started) is no
// BLAKE2s state: updating it runs from zero chaining words and finishing
// it writes no bytes, its digest length being 0.
//
// Whatever the message length, the last block, and only it, is compressed
// as the final block (RFC 7693 section 3.3): blake2s_update keeps a full
// block in `b` until more bytes arrive, so that a message that ends on a
// block boundary ends in a full final block, and the empty message in one
// block of zeros.
#pragma once

#include <cstddef>
#include <cstdint>

struct blake2s_ctx {
  std::uint8_t b[64];   // the block being filled
  std::uint32_t h[8];   // chained state
  std::uint32_t t[2];   // message bytes compressed so far, 64-bit, low word first
  std::size_t c;        // bytes held in b, 0..64
  std::size_t outlen;   // digest length in bytes
};

int blake2s_init(blake2s_ctx* ctx, std::size_t outlen, const void* key, std::size_t keylen);
void blake2s_update(blake2s_ctx* ctx, const void* in, std::size_t inlen);
void blake2s_final(blake2s_ctx* ctx, void* out);

// The compression function F of RFC 7693 section 3.2 on one 64-byte block,
// with the byte count `t` (already including this block) and the last-block
// flag.
using blake2s_compress_fn = void (*)(std::uint32_t h[8], const std::uint8_t block[64],
                                     const std::uint32_t t[2], bool last);

// Portable form, and the forms for x86 processors with SSE4.1 and with AVX
// (present where the build has them, HASHRUN_BLAKE2S_HAVE_SSE41 and
// HASHRUN_BLAKE2S_HAVE_AVX; callable only where the processor has the
// extension).
void blake2s_compress_portable(std::uint32_t h[8], const std::uint8_t block[64],
                               const std::uint32_t t[2], bool last);
#if defined(HASHRUN_BLAKE2S_HAVE_SSE41)
void blake2s_compress_sse41(std::uint32_t h[8], const std::uint8_t block[64],
                            const std::uint32_t t[2], bool last);
#endif
#if defined(HASHRUN_BLAKE2S_HAVE_AVX)
void blake2s_compress_avx(std::uint32_t h[8], const std::uint8_t block[64],
                          const std::uint32_t t[2], bool last);
#endif
// The form for x86 processors with AVX-512F and AVX-512VL (present where the
// build has it, HASHRUN_BLAKE2S_HAVE_AVX512VL).
#if defined(HASHRUN_BLAKE2S_HAVE_AVX512VL)
void blake2s_compress_avx512vl(std::uint32_t h[8], const std::uint8_t block[64],
                               const std::uint32_t t[2], bool last);
#endif

namespace hashrun_cpu {
struct features;
struct identity;
}  // namespace hashrun_cpu

// The step for a processor with features `f` and identity `id`, among those
// the build has: AVX-512VL, then AVX, then SSE4.1, then the portable step,
// except where vector chains are slow (modules/common/vector_chains.hpp),
// which run the portable step.
blake2s_compress_fn blake2s_step_for(const hashrun_cpu::features& f,
                                     const hashrun_cpu::identity& id);

// The step that blake2s_update and blake2s_final run: chosen once, when the
// module is loaded, by blake2s_step_for for the running processor. Tests
// may point it at another step.
extern blake2s_compress_fn blake2s_compress_step;
