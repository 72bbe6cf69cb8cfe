// BLAKE2b of RFC 7693, in the shape of the routines of its appendix C.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. blake2b_init starts a message for a digest of
// `outlen` bytes (1 to 64), keyed when `keylen` (0 to 64) is not 0, and
// returns 0, or -1 for a parameter out of range (the context is then left
// as it was). blake2b_update takes the message in pieces of any size.
// Handed a null pointer, blake2b_update and blake2b_final do nothing.
// blake2b_final writes the `outlen` digest bytes and then wipes the whole
// context to zero bytes: a finished context must be started again with
// blake2b_init. A zero-filled context (wiped, or never started) is no
// BLAKE2b state: updating it runs from zero chaining words and finishing
// it writes no bytes, its digest length being 0.
//
// Whatever the message length, the last block, and only it, is compressed
// as the final block (RFC 7693 section 3.3): blake2b_update keeps a full
// block in `b` until more bytes arrive, so that a message that ends on a
// block boundary ends in a full final block, and the empty message in one
// block of zeros.
#pragma once

#include <cstddef>
#include <cstdint>

struct blake2b_ctx {
  std::uint8_t b[128];  // the block being filled
  std::uint64_t h[8];   // chained state
  std::uint64_t t[2];   // message bytes compressed so far, 128-bit, low word first
  std::size_t c;        // bytes held in b, 0..128
  std::size_t outlen;   // digest length in bytes
};

int blake2b_init(blake2b_ctx* ctx, std::size_t outlen, const void* key, std::size_t keylen);
void blake2b_update(blake2b_ctx* ctx, const void* in, std::size_t inlen);
void blake2b_final(blake2b_ctx* ctx, void* out);

// The compression function F of RFC 7693 section 3.2 on one 128-byte block,
// with the byte count `t` (already including this block) and the last-block
// flag.
using blake2b_compress_fn = void (*)(std::uint64_t h[8], const std::uint8_t block[128],
                                     const std::uint64_t t[2], bool last);

// Portable form, and the form for x86 processors with AVX2 (present where
// the build has it, HASHRUN_BLAKE2B_HAVE_AVX2; callable only where the
// processor has it).
void blake2b_compress_portable(std::uint64_t h[8], const std::uint8_t block[128],
                               const std::uint64_t t[2], bool last);
#if defined(HASHRUN_BLAKE2B_HAVE_AVX2)
void blake2b_compress_avx2(std::uint64_t h[8], const std::uint8_t block[128],
                           const std::uint64_t t[2], bool last);
#endif
// The form for x86 processors with AVX-512F and AVX-512VL (present where the
// build has it, HASHRUN_BLAKE2B_HAVE_AVX512VL).
#if defined(HASHRUN_BLAKE2B_HAVE_AVX512VL)
void blake2b_compress_avx512vl(std::uint64_t h[8], const std::uint8_t block[128],
                               const std::uint64_t t[2], bool last);
#endif

namespace hashrun_cpu {
struct features;
struct identity;
}  // namespace hashrun_cpu

// The step for a processor with features `f` and identity `id`, among those
// the build has: AVX-512VL, then AVX2, then the portable step, except where
// vector chains are slow (modules/common/vector_chains.hpp), which run the
// portable step.
blake2b_compress_fn blake2b_step_for(const hashrun_cpu::features& f,
                                     const hashrun_cpu::identity& id);

// The step that blake2b_update and blake2b_final run: chosen once, when the
// module is loaded, by blake2b_step_for for the running processor. Tests
// may point it at another step.
extern blake2b_compress_fn blake2b_compress_step;
