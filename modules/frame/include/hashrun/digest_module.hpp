// The hashrun module frame: the whole outward face of a method module.
//
// A method module is this frame joined to one digest method. The method
// supplies a context type, its digest length N in bytes and three steps:
//
//   init    (Context*)                                     starts a message
//   update  (Context*, const unsigned char*, unsigned int) takes bytes
//   final   (Context*, unsigned char* digest)              writes N bytes
//           or (unsigned char* digest, Context*)           (either order)
//
// Step results, if any, are ignored. One line joins them to the frame:
//
//   HASHRUN_DIGEST_MODULE(MD5_CTX, 16, MD5Init, MD5Update, MD5Final)
//
// which defines the three entries that hashrun binds by name, as declared in
// <hashrun/digest_module.h>, the contract for C and C++ alike: C linkage,
// default visibility, and the digest text that header describes.
//
// A method whose digest of a message can be built from digests of aligned
// parts of it supplies three further steps, and a second line, after the
// first, defines the optional entries of <hashrun/digest_module.h> on them:
//
//   HASHRUN_DIGEST_PARTS(crc32_part_size, crc32_part, crc32_join)
//
//   part_size (std::uint64_t wanted) -> std::uint64_t      the part size
//   part      (const unsigned char* bytes, std::uint64_t count,
//              std::uint64_t offset, unsigned char* state)  digests one part
//   join      (Context*, const unsigned char* states, std::size_t stride,
//              std::uint32_t n, std::uint64_t part_bytes)   takes n states,
//                                                           `stride` bytes apart
//
// The part step must touch nothing but its arguments (it runs on several
// threads at once) and write at most HASHRUN_PART_STATE_BYTES bytes of
// state. The module is then built with hashrun_add_module(... PARTS), which
// exports the three.
//
// The frame keeps the module's one context, a static object that is all zero
// bytes when the module is loaded and private to each process. The digest
// bytes are zeroed before the final step runs: a final step that fails and
// writes nothing gives 2N zeros.
#pragma once

#include <hashrun/digest_module.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace hashrun {

template <typename Context, std::size_t N, auto Init, auto Update, auto Final>
struct digest_frame {
  static_assert(N > 0 && N <= HASHRUN_MAX_DIGEST_BYTES,
                "the digest text must fit hashrun's 4096-byte buffer");
  static_assert(std::is_trivially_copyable_v<Context>, "the context must be plain data");

  static std::int32_t init(Context* context) {
    Init(context);
    return 0;
  }
  static std::int32_t update(Context* context, const unsigned char* bytes, std::uint32_t count) {
    Update(context, bytes, count);
    return 0;
  }
  static std::int32_t result(Context* context, char* text) {
    unsigned char digest[N] = {};
    if constexpr (std::is_invocable_v<decltype(Final), unsigned char*, Context*>) {
      Final(digest, context);
    } else {
      Final(context, digest);
    }
    hashrun_render_digest_text(digest, N, text);
    return 0;
  }
};

template <typename Context, auto PartSize, auto Part, auto Join>
struct digest_parts_frame {
  static std::uint64_t part_size(std::uint64_t wanted) {
    const std::uint64_t size = PartSize(wanted == 0 ? 1 : wanted);
    return size == 0 ? 1 : size;
  }
  static std::int32_t part(const unsigned char* bytes, std::uint64_t count, std::uint64_t offset,
                           unsigned char* state) {
    Part(bytes, count, offset, state);
    return 0;
  }
  static std::int32_t join(Context* context, const unsigned char* states, std::uint32_t n,
                           std::uint64_t part_bytes) {
    if (n != 0) Join(context, states, std::size_t{HASHRUN_PART_STATE_BYTES}, n, part_bytes);
    return 0;
  }
};

}  // namespace hashrun

#define HASHRUN_DIGEST_MODULE(Context, N, Init, Update, Final)                             \
  namespace {                                                                              \
  Context hashrun_method_context;                                                          \
  using hashrun_method_frame = ::hashrun::digest_frame<Context, N, Init, Update, Final>; \
  }                                                                                        \
  HASHRUN_EXPORT std::int32_t DIGESTINIT(void) {                                           \
    return hashrun_method_frame::init(&hashrun_method_context);                            \
  }                                                                                        \
  HASHRUN_EXPORT std::int32_t DIGESTUPDATE(const unsigned char* bytes, std::uint32_t count) { \
    return hashrun_method_frame::update(&hashrun_method_context, bytes, count);            \
  }                                                                                        \
  HASHRUN_EXPORT std::int32_t DIGESTRESULT(char* text) {                                   \
    return hashrun_method_frame::result(&hashrun_method_context, text);                    \
  }

// After HASHRUN_DIGEST_MODULE, in the same file: the optional entries.
#define HASHRUN_DIGEST_PARTS(PartSize, Part, Join)                                          \
  namespace {                                                                               \
  using hashrun_method_parts_frame =                                                        \
      ::hashrun::digest_parts_frame<decltype(hashrun_method_context), PartSize, Part, Join>; \
  }                                                                                         \
  HASHRUN_EXPORT std::uint64_t DIGESTPARTSIZE(std::uint64_t wanted) {                       \
    return hashrun_method_parts_frame::part_size(wanted);                                   \
  }                                                                                         \
  HASHRUN_EXPORT std::int32_t DIGESTPART(const unsigned char* bytes, std::uint64_t count,   \
                                         std::uint64_t offset, unsigned char* state) {      \
    return hashrun_method_parts_frame::part(bytes, count, offset, state);                   \
  }                                                                                         \
  HASHRUN_EXPORT std::int32_t DIGESTJOIN(const unsigned char* states, std::uint32_t n,      \
                                         std::uint64_t part_bytes) {                        \
    return hashrun_method_parts_frame::join(&hashrun_method_context, states, n, part_bytes); \
  }
