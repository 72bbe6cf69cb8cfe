// BLAKE3 of the BLAKE3 paper (O'Connor, Aumasson, Neves,
// Wilcox-O'Hearn, 2020): the default hash mode, 32-byte output.
//
// The caller owns the context; nothing is kept outside it between calls and
// nothing is allocated. blake3_init starts a message; so does a context of
// all zero bytes (one never started, or one that blake3_final wiped), which
// is the started state. blake3_update takes the message in pieces of any
// size, 0 included. blake3_final writes the 32 digest bytes and then wipes
// the whole context to zero bytes, so the next message may follow at once.
// Handed a null pointer, blake3_update and blake3_final do nothing.
//
// The message is staged: blake3_update copies bytes into `staged` and,
// as soon as a batch of chunks past the `hashed` ones is staged (thirty-two
// for the AVX-512 step, eight for the others) and a further byte follows
// them, hashes that batch across the vector step, while the bytes are still
// in the first-level cache, its chaining values into `cvs`. When the
// staging buffer is full and a further byte arrives, it starts again from
// its beginning; when `cvs` is full, the parents of its chunks are hashed
// down to one subtree of blake3_cv_chunks chunks, level by level across the
// vector step. The vector steps thus see whole batches of chunks, and most
// parents in batches too, whatever pieces the caller hands in. Holding back
// the last staged chunk until more bytes come keeps it, since it may be the
// root, for blake3_final. The stack is the paper's chaining value stack:
// the chaining values of complete subtrees, largest first; `chunks` counts
// the chunks they cover. A subtree is merged with its left neighbour as
// soon as the two are of equal size, so the stack never holds more entries
// than the count has one bits.
#pragma once

#include "blake3_constants.hpp"

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t blake3_staging_chunks = 32;
inline constexpr std::size_t blake3_staging_bytes = blake3_staging_chunks * blake3_chunk_bytes;
// The width of the widest step (AVX-512F, thirty-two chunks): the largest
// batch that blake3_update hashes at once.
inline constexpr std::size_t blake3_batch_chunks = 32;
static_assert(blake3_staging_chunks % blake3_batch_chunks == 0,
              "a full staging buffer must be whole batches");
// Chaining values of 2^blake3_cv_levels chunks are gathered before their
// parents are hashed: over 256 chunks the narrow levels of the tree near
// its top, where the vector steps have few lanes to fill, are a few per
// cent of the work.
inline constexpr unsigned blake3_cv_levels = 8;
inline constexpr std::size_t blake3_cv_chunks = std::size_t{1} << blake3_cv_levels;
static_assert(blake3_cv_chunks % blake3_staging_chunks == 0,
              "the chaining values of whole staging buffers must fill their buffer");

// A message of at most 2^64 bytes has at most 2^54 chunks.
inline constexpr std::size_t blake3_max_depth = 54;

struct blake3_ctx {
  alignas(64) std::uint8_t staged[blake3_staging_bytes];
  std::uint8_t cvs[blake3_cv_chunks][32];  // chaining values of the chunks after `chunks`
  std::uint8_t stack[blake3_max_depth][32];  // subtree chaining values, little-endian words
  std::uint64_t chunks;     // chunks covered by the stack
  std::size_t staged_len;   // bytes held in staged, 0..blake3_staging_bytes
  std::size_t hashed;       // staged chunks whose chaining values are in cvs
  std::size_t cvs_len;      // entries in cvs
  std::size_t stack_len;    // entries in stack
};

void blake3_init(blake3_ctx* ctx);
void blake3_update(blake3_ctx* ctx, const void* in, std::size_t inlen);
void blake3_final(blake3_ctx* ctx, std::uint8_t out[32]);

// Parts of a message hashed apart, on any thread, and joined into the
// context (the optional module entries). A part is a complete subtree of the
// chunk tree: 1024 * 2^k bytes beginning at a multiple of its size, never
// the root, as more of the message always follows it. blake3_part_size
// gives the largest such size of at most `wanted` bytes (1024 at least).
// blake3_part writes the part's chaining value, 32 bytes, little-endian
// words, from the bytes of the part (`count`, a size blake3_part_size
// gives) at byte `offset` of the message, its first chunk's counter
// offset / 1024; it touches nothing but its arguments and the step chosen
// at load. blake3_join pushes the chaining values of `n` consecutive parts
// of `part_bytes` each (the states `stride` bytes apart) onto the stack, as
// if blake3_update had taken their bytes: the context has taken a multiple
// of `part_bytes` bytes, and at least one byte follows the parts.
std::uint64_t blake3_part_size(std::uint64_t wanted);
void blake3_part(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset,
                 unsigned char* state);
void blake3_join(blake3_ctx* ctx, const unsigned char* states, std::size_t stride,
                 std::uint32_t n, std::uint64_t part_bytes);

// The compression function on one block, keeping the first
// eight output words: all that a chaining value or a 32-byte root output
// needs. `block_len` is the count of message bytes in the block (the rest
// zero); `flags` the domain flags.
void blake3_compress_portable(const std::uint32_t cv[8], const std::uint8_t block[64],
                              std::uint32_t block_len, std::uint64_t counter,
                              std::uint32_t flags, std::uint32_t out[8]);

// The step across inputs: hashes `n` inputs that lie one after another from
// `in`, each of `blocks` whole 64-byte blocks, every input from the IV as
// key, and writes their chaining values one after another from `out`, 32
// bytes each, little-endian words. Input i uses the counter `counter + i`
// when `count_up` (chunks: the counter is the chunk index), else `counter`
// (parents: 0). Every block gets `flags`, the first also `first_flags` and
// the last also `last_flags`. For chunks: blocks 16, flags 0, first
// CHUNK_START, last CHUNK_END; for parents: blocks 1, flags PARENT. No
// output may overlap the inputs.
using blake3_hash_many_fn = void (*)(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                                     std::uint64_t counter, bool count_up, std::uint32_t flags,
                                     std::uint32_t first_flags, std::uint32_t last_flags,
                                     std::uint8_t* out);

// Portable form; the forms for x86 processors with SSE4.1 (four inputs at a
// time), AVX2 (eight) and AVX-512F (sixteen), present where the build has
// them (HASHRUN_BLAKE3_HAVE_SSE41, HASHRUN_BLAKE3_HAVE_AVX2,
// HASHRUN_BLAKE3_HAVE_AVX512) and callable only where the processor has the
// extension. Each leaves the inputs that do not
// fill its width to the next narrower form.
void blake3_hash_many_portable(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                               std::uint64_t counter, bool count_up, std::uint32_t flags,
                               std::uint32_t first_flags, std::uint32_t last_flags,
                               std::uint8_t* out);
#if defined(HASHRUN_BLAKE3_HAVE_SSE41)
void blake3_hash_many_sse41(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                            std::uint64_t counter, bool count_up, std::uint32_t flags,
                            std::uint32_t first_flags, std::uint32_t last_flags,
                            std::uint8_t* out);
#endif
#if defined(HASHRUN_BLAKE3_HAVE_AVX2)
void blake3_hash_many_avx2(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                           std::uint64_t counter, bool count_up, std::uint32_t flags,
                           std::uint32_t first_flags, std::uint32_t last_flags,
                           std::uint8_t* out);
#endif
#if defined(HASHRUN_BLAKE3_HAVE_AVX512)
void blake3_hash_many_avx512(const std::uint8_t* in, std::size_t n, std::size_t blocks,
                             std::uint64_t counter, bool count_up, std::uint32_t flags,
                             std::uint32_t first_flags, std::uint32_t last_flags,
                             std::uint8_t* out);
#endif

// The step that blake3_update and blake3_final run: chosen once, when the
// module is loaded, from what the processor offers. Tests may point it at
// another step.
extern blake3_hash_many_fn blake3_hash_many_step;
