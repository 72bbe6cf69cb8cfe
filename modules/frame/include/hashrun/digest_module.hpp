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
