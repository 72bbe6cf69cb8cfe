// BLAKE3: staging, chunk chaining, the chunk tree with its buffer and stack
// of chaining values, and the root output. The step across inputs is chosen at load
// (see the header).
#include "blake3.hpp"

#include "blake3_block_steps.hpp"
#include "cpu_features.hpp"

#include <cstring>

namespace {

// The chunks hashed at once as they are staged: thirty-two for the AVX-512
// step, eight (the width the other steps were measured with) for the rest.
std::size_t batch_chunks() {
#if defined(HASHRUN_BLAKE3_HAVE_AVX512)
  if (blake3_hash_many_step == blake3_hash_many_avx512) return blake3_batch_chunks;
#endif
  return 8;
}

void store_words(const std::uint32_t words[8], std::uint8_t bytes[32]) {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) bytes[4 * i + j] = static_cast<std::uint8_t>(words[i] >> (8 * j));
}

// A parent node that is not the root: its block is the left
// and the right child's chaining values.
void parent_cv(const std::uint8_t left[32], const std::uint8_t right[32], std::uint8_t out[32]) {
  std::uint8_t block[64];
  std::memcpy(block, left, 32);
  std::memcpy(block + 32, right, 32);
  std::uint32_t cv[8];
  blake3_compress_portable(blake3_iv, block, 64, 0, blake3_parent, cv);
  store_words(cv, out);
}

// Puts the chaining value of a complete subtree of 2^level chunks, which
// ends the first `ctx->chunks` chunks, on the stack. While its left
// neighbour covers as many chunks, the two are one subtree: bit `level` of
// the count is then 0. More input always follows, so no merge here is the
// root.
void push_subtree(blake3_ctx* ctx, std::uint8_t cv[32], unsigned level) {
  for (std::uint64_t t = ctx->chunks >> level; (t & 1) == 0; t >>= 1) {
    --ctx->stack_len;
    parent_cv(ctx->stack[ctx->stack_len], cv, cv);
  }
  std::memcpy(ctx->stack[ctx->stack_len], cv, 32);
  ++ctx->stack_len;
}

// The staged chunks from `ctx->hashed` up to `end` across the vector step,
// their chaining values after those already in `ctx->cvs`.
void hash_staged_chunks(blake3_ctx* ctx, std::size_t end) {
  if (end <= ctx->hashed) return;
  blake3_hash_many_step(ctx->staged + ctx->hashed * blake3_chunk_bytes, end - ctx->hashed,
                        blake3_chunk_bytes / blake3_block_bytes, ctx->chunks + ctx->cvs_len, true,
                        0, blake3_chunk_start, blake3_chunk_end, ctx->cvs[ctx->cvs_len]);
  ctx->cvs_len += end - ctx->hashed;
  ctx->hashed = end;
}

// The chaining value of the complete subtree whose `n` nodes of one level
// (a power of two of them, at most blake3_cv_chunks) lie one after another
// from `nodes`: its parents level by level across the vector step.
void subtree_root(const std::uint8_t* nodes, std::size_t n, std::uint8_t out[32]) {
  alignas(64) std::uint8_t level[2][blake3_cv_chunks / 2 * 32];
  for (int to = 0; n > 1; n /= 2, nodes = level[to], to ^= 1)
    blake3_hash_many_step(nodes, n / 2, 1, 0, false, blake3_parent, 0, 0, level[to]);
  std::memcpy(out, nodes, 32);
}

// The chaining values in `cvs`, of the chunks that follow the first
// `ctx->chunks`, as the complete subtrees that their count spells in
// binary, largest first, each onto the stack. The subtrees' parents are
// hashed level by level across the vector step: at each level the nodes of
// every subtree tall enough lie at the front, so one call hashes all the
// parents of the level, and the last node is the root of the subtree that
// ends there when the level's bit of the count is 1. That holds while the
// stack's chunks are a multiple of the largest subtree, as they are but
// after parts of fewer chunks were joined; the chaining values then go up
// as the aligned subtrees they cover, each on its own.
void push_chunk_cvs(blake3_ctx* ctx) {
  std::size_t largest = 1;
  while (largest * 2 <= ctx->cvs_len) largest *= 2;
  if (ctx->chunks % largest != 0) {
    for (std::size_t at = 0; at < ctx->cvs_len;) {
      unsigned level = 0;
      while (at + (std::size_t{2} << level) <= ctx->cvs_len &&
             ctx->chunks % (std::uint64_t{2} << level) == 0)
        ++level;
      std::uint8_t root[32];
      subtree_root(ctx->cvs[at], std::size_t{1} << level, root);
      at += std::size_t{1} << level;
      ctx->chunks += std::uint64_t{1} << level;
      push_subtree(ctx, root, level);
    }
    ctx->cvs_len = 0;
    return;
  }
  alignas(64) std::uint8_t nodes[2][blake3_cv_chunks / 2 * 32];
  std::uint8_t roots[blake3_cv_levels + 1][32];
  const std::uint8_t* from = ctx->cvs[0];
  int to = 0;
  for (std::size_t n = ctx->cvs_len, level = 0; n > 0; n /= 2, ++level, from = nodes[to], to ^= 1) {
    if (n & 1) std::memcpy(roots[level], from + 32 * (n - 1), 32);
    if (n > 1) blake3_hash_many_step(from, n / 2, 1, 0, false, blake3_parent, 0, 0, nodes[to]);
  }
  for (unsigned level = blake3_cv_levels + 1; level-- > 0;) {
    if ((ctx->cvs_len >> level & 1) == 0) continue;
    ctx->chunks += std::uint64_t{1} << level;
    push_subtree(ctx, roots[level], level);
  }
  ctx->cvs_len = 0;
}

// The full staging buffer, more bytes following it: its chunks not yet
// hashed across the vector step, and when the chaining values fill their
// buffer, the subtree they make onto the stack.
void flush_staged(blake3_ctx* ctx) {
  hash_staged_chunks(ctx, blake3_staging_chunks);
  ctx->staged_len = 0;
  ctx->hashed = 0;
  if (ctx->cvs_len == blake3_cv_chunks) push_chunk_cvs(ctx);
}

}  // namespace

blake3_hash_many_fn blake3_hash_many_step =
    hashrun_cpu::preferred_step(blake3_block_steps, hashrun_cpu::cpu(), blake3_hash_many_portable);

void blake3_init(blake3_ctx* ctx) {
  ctx->chunks = 0;
  ctx->staged_len = 0;
  ctx->hashed = 0;
  ctx->cvs_len = 0;
  ctx->stack_len = 0;
}

void blake3_update(blake3_ctx* ctx, const void* in, std::size_t inlen) {
  if (ctx == nullptr || in == nullptr) return;
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  while (inlen > 0) {
    if (ctx->staged_len == blake3_staging_bytes) flush_staged(ctx);
    std::size_t n = blake3_staging_bytes - ctx->staged_len;
    if (n > inlen) n = inlen;
    std::memcpy(ctx->staged + ctx->staged_len, bytes, n);
    ctx->staged_len += n;
    bytes += n;
    inlen -= n;
    // A batch is hashed only once a byte follows it: its last chunk is then
    // not the message's last.
    const std::size_t batch = batch_chunks();
    while (ctx->staged_len - ctx->hashed * blake3_chunk_bytes > batch * blake3_chunk_bytes)
      hash_staged_chunks(ctx, ctx->hashed + batch);
  }
}

void blake3_final(blake3_ctx* ctx, std::uint8_t out[32]) {
  if (ctx == nullptr || out == nullptr) return;
  // Every staged chunk but the last is complete and not the root: across
  // the vector step, then with the chaining values before them onto the
  // stack.
  const std::size_t whole = ctx->staged_len == 0 ? 0 : (ctx->staged_len - 1) / blake3_chunk_bytes;
  hash_staged_chunks(ctx, whole);
  push_chunk_cvs(ctx);

  // The last chunk, 0 to 1024 bytes (0 only for the empty message): all its
  // blocks but the last compressed here; the last, zero-padded, is the
  // output node, compressed once its flags are known.
  const std::uint8_t* chunk = ctx->staged + whole * blake3_chunk_bytes;
  std::size_t left = ctx->staged_len - whole * blake3_chunk_bytes;
  std::uint32_t cv[8];
  std::memcpy(cv, blake3_iv, sizeof cv);
  std::uint32_t flags = blake3_chunk_start;
  while (left > blake3_block_bytes) {
    blake3_compress_portable(cv, chunk, blake3_block_bytes, ctx->chunks, flags, cv);
    chunk += blake3_block_bytes;
    left -= blake3_block_bytes;
    flags = 0;
  }
  std::uint8_t block[64] = {};
  std::memcpy(block, chunk, left);
  std::uint32_t block_len = static_cast<std::uint32_t>(left);
  std::uint64_t counter = ctx->chunks;
  flags |= blake3_chunk_end;

  // Up the right edge of the tree: each stack entry, newest first, is the
  // left sibling of what is below it on the edge.
  while (ctx->stack_len > 0) {
    std::uint32_t child[8];
    blake3_compress_portable(cv, block, block_len, counter, flags, child);
    --ctx->stack_len;
    std::memcpy(block, ctx->stack[ctx->stack_len], 32);
    store_words(child, block + 32);
    std::memcpy(cv, blake3_iv, sizeof cv);
    block_len = 64;
    counter = 0;
    flags = blake3_parent;
  }
  std::uint32_t root[8];
  blake3_compress_portable(cv, block, block_len, counter, flags | blake3_root, root);
  store_words(root, out);
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}

std::uint64_t blake3_part_size(std::uint64_t wanted) {
  std::uint64_t size = blake3_chunk_bytes;
  while (size <= wanted / 2) size *= 2;
  return size;
}

void blake3_part(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset,
                 unsigned char* state) {
  const std::uint64_t first = offset / blake3_chunk_bytes;
  const std::uint64_t chunks = count / blake3_chunk_bytes;
  // Up to blake3_cv_chunks chunks across the vector step at a time, their
  // subtree then onto a stack of its own, merged as the context's is: the
  // part is a complete subtree, so one chaining value is left.
  const std::size_t batch = chunks < blake3_cv_chunks ? static_cast<std::size_t>(chunks)
                                                      : blake3_cv_chunks;
  alignas(64) std::uint8_t cvs[blake3_cv_chunks][32];
  std::uint8_t stack[blake3_max_depth][32];
  std::size_t stack_len = 0;
  for (std::uint64_t done = 0; done < chunks; done += batch) {
    blake3_hash_many_step(bytes + done * blake3_chunk_bytes, batch,
                          blake3_chunk_bytes / blake3_block_bytes, first + done, true, 0,
                          blake3_chunk_start, blake3_chunk_end, cvs[0]);
    std::uint8_t cv[32];
    subtree_root(cvs[0], batch, cv);
    for (std::uint64_t t = done / batch + 1; (t & 1) == 0; t >>= 1) {
      --stack_len;
      parent_cv(stack[stack_len], cv, cv);
    }
    std::memcpy(stack[stack_len], cv, 32);
    ++stack_len;
  }
  std::memcpy(state, stack[0], 32);
}

void blake3_join(blake3_ctx* ctx, const unsigned char* states, std::size_t stride,
                 std::uint32_t n, std::uint64_t part_bytes) {
  // The bytes taken so far end where the first part begins, at a chunk
  // boundary, and more follow them: every staged chunk is whole and none is
  // the root, so all go onto the stack before the parts do.
  hash_staged_chunks(ctx, ctx->staged_len / blake3_chunk_bytes);
  push_chunk_cvs(ctx);
  ctx->staged_len = 0;
  ctx->hashed = 0;
  unsigned level = 0;
  while ((std::uint64_t{blake3_chunk_bytes} << level) < part_bytes) ++level;
  for (std::uint32_t i = 0; i < n; ++i, states += stride) {
    std::uint8_t cv[32];
    std::memcpy(cv, states, 32);
    ctx->chunks += std::uint64_t{1} << level;
    push_subtree(ctx, cv, level);
  }
}
