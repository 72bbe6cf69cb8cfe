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
// which defines the three entries that hashrun binds by name, with C linkage:
//
//   int32_t DIGESTINIT(void)
//   int32_t DIGESTUPDATE(const unsigned char* bytes, uint32_t count)
//   int32_t DIGESTRESULT(char* text)
//
// The frame keeps the module's one context, a static object that is all zero
// bytes when the module is loaded and private to each process. DIGESTRESULT
// writes the digest text into the caller's buffer: 2N upper-case hexadecimal
// digits, two per digest byte, high nibble first, then one NUL; it reads
// nothing of the buffer and touches no byte after the NUL, so the caller must
// provide at least 2N+1 bytes. The digest bytes are zeroed before the final
// step runs: a final step that fails and writes nothing gives 2N zeros.
// Every entry returns 0 and checks nothing; calls for one digest must not
// interleave with calls from another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(_WIN32)
// A DLL's exports are listed in the module definition file (exports.def)
// that hashrun_add_module links with, the same three names for every module.
#define HASHRUN_EXPORT extern "C"
#elif defined(__GNUC__)
#define HASHRUN_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define HASHRUN_EXPORT extern "C"
#endif

namespace hashrun {

inline constexpr char digest_digits[] = "0123456789ABCDEF";

// Writes `n` bytes as 2n upper-case hexadecimal digits and a NUL.
inline void render_digest_text(const unsigned char* bytes, std::size_t n, char* text) {
  for (std::size_t i = 0; i < n; ++i) {
    text[2 * i] = digest_digits[bytes[i] >> 4];
    text[2 * i + 1] = digest_digits[bytes[i] & 0x0F];
  }
  text[2 * n] = '\0';
}

template <typename Context, std::size_t N, auto Init, auto Update, auto Final>
struct digest_frame {
  static_assert(N > 0 && N <= 2047, "the digest text must fit hashrun's 4096-byte buffer");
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
    render_digest_text(digest, N, text);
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
