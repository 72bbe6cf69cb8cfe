// Differential fuzzing of one method module against a reference in process:
// OpenSSL's libcrypto, or for the methods OpenSSL lacks libxxhash (XXH3-64,
// XXH3-128) and the portable CRC-32C step.
//
// The module file (HASHRUN_FUZZ_MODULE) is loaded as hashrun loads it and
// driven only through its three entries; its digest text must equal the
// upper-case hexadecimal form of the reference's one-shot digest of the same
// bytes: OpenSSL's for HASHRUN_FUZZ_DIGEST (an EVP digest name), libxxhash's
// for HASHRUN_FUZZ_REFERENCE_LIBXXHASH (the method, xxh3 or xxh128), or the
// portable step's for HASHRUN_FUZZ_REFERENCE_PORTABLE (crc32c, the one method
// checked so). An input is read as
//
//   byte 0        the number k of pieces that are cut off first (its low 4 bits)
//   next 2k bytes k piece lengths, 16-bit little-endian
//   the rest      the message
//
// The message goes to DIGESTUPDATE as k pieces, each of its given length
// modulo what is left plus one (so a piece of 0 bytes is as easy to reach as
// any other), then whatever is left in one last call, which may be empty too.
// Each piece is copied into an allocation of exactly its length and the text
// is written into one of exactly 2N + 1 bytes, so that AddressSanitizer stops
// a module that reads past the count it was given or writes past the text's
// NUL. The module's one context is not reset between inputs: every input also
// checks that DIGESTINIT starts afresh after whatever came before.
#if defined(HASHRUN_FUZZ_DIGEST)
#include <openssl/evp.h>
#elif defined(HASHRUN_FUZZ_REFERENCE_LIBXXHASH)
#include <xxhash.h>
#elif defined(HASHRUN_FUZZ_REFERENCE_PORTABLE)
#include "crc32c.hpp"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>

namespace {

using init_entry = std::int32_t (*)();
using update_entry = std::int32_t (*)(const unsigned char*, std::uint32_t);
using result_entry = std::int32_t (*)(char*);

init_entry digest_init;
update_entry digest_update;
result_entry digest_result;
#if defined(HASHRUN_FUZZ_DIGEST)
EVP_MD* reference;
#endif

[[noreturn]] void give_up(const char* what, const char* detail) {
  std::fprintf(stderr, "digest fuzzer: %s: %s\n", what, detail);
  std::exit(1);
}

std::string upper_hex(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// The reference digest of the whole message, as bytes.
std::string reference_digest(const std::uint8_t* message, std::size_t size) {
#if defined(HASHRUN_FUZZ_DIGEST)
  unsigned char expected[EVP_MAX_MD_SIZE];
  unsigned int expected_size = 0;
  if (!EVP_Digest(message, size, expected, &expected_size, reference, nullptr))
    give_up("OpenSSL failed on a message", HASHRUN_FUZZ_DIGEST);
  return std::string(reinterpret_cast<char*>(expected), expected_size);
#elif defined(HASHRUN_FUZZ_REFERENCE_LIBXXHASH)
  if (std::strcmp(HASHRUN_FUZZ_REFERENCE_LIBXXHASH, "xxh3") == 0) {
    XXH64_canonical_t canonical;
    XXH64_canonicalFromHash(&canonical, XXH3_64bits(message, size));
    return std::string(reinterpret_cast<char*>(canonical.digest), sizeof canonical.digest);
  }
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits(message, size));
  return std::string(reinterpret_cast<char*>(canonical.digest), sizeof canonical.digest);
#elif defined(HASHRUN_FUZZ_REFERENCE_PORTABLE)
  const std::uint32_t crc = ~crc32c_bytes_portable(0xFFFFFFFF, message, size);
  const char bytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                         static_cast<char>(crc >> 8), static_cast<char>(crc)};
  return std::string(bytes, 4);
#else
#error "no reference: define HASHRUN_FUZZ_DIGEST or a HASHRUN_FUZZ_REFERENCE_ kind"
#endif
}

void update_with_copy(const std::uint8_t* bytes, std::size_t n) {
  // A zero-length allocation is a valid pointer that must not be read.
  std::unique_ptr<unsigned char[]> piece(new unsigned char[n]);
  if (n > 0) std::memcpy(piece.get(), bytes, n);
  digest_update(piece.get(), static_cast<std::uint32_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  void* module = dlopen(HASHRUN_FUZZ_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) give_up("cannot load the module", dlerror());
  digest_init = reinterpret_cast<init_entry>(dlsym(module, "DIGESTINIT"));
  digest_update = reinterpret_cast<update_entry>(dlsym(module, "DIGESTUPDATE"));
  digest_result = reinterpret_cast<result_entry>(dlsym(module, "DIGESTRESULT"));
  if (!digest_init || !digest_update || !digest_result)
    give_up("the module lacks an entry", HASHRUN_FUZZ_MODULE);
#if defined(HASHRUN_FUZZ_DIGEST)
  reference = EVP_MD_fetch(nullptr, HASHRUN_FUZZ_DIGEST, nullptr);
  if (reference == nullptr) give_up("OpenSSL has no digest", HASHRUN_FUZZ_DIGEST);
#elif defined(HASHRUN_FUZZ_REFERENCE_LIBXXHASH)
  if (std::strcmp(HASHRUN_FUZZ_REFERENCE_LIBXXHASH, "xxh3") != 0 &&
      std::strcmp(HASHRUN_FUZZ_REFERENCE_LIBXXHASH, "xxh128") != 0)
    give_up("libxxhash has no such method", HASHRUN_FUZZ_REFERENCE_LIBXXHASH);
#elif defined(HASHRUN_FUZZ_REFERENCE_PORTABLE)
  if (std::strcmp(HASHRUN_FUZZ_REFERENCE_PORTABLE, "crc32c") != 0)
    give_up("no portable reference for", HASHRUN_FUZZ_REFERENCE_PORTABLE);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t cuts = size > 0 ? data[0] & 0x0F : 0;
  if (size > 0 && cuts > (size - 1) / 2) cuts = (size - 1) / 2;
  const std::uint8_t* lengths = data + 1;
  const std::size_t header = size > 0 ? 1 + 2 * cuts : 0;
  const std::uint8_t* message = data + header;
  const std::size_t message_size = size - header;

  digest_init();
  std::size_t at = 0;
  for (std::size_t i = 0; i < cuts; ++i) {
    std::size_t wanted = lengths[2 * i] | (std::size_t{lengths[2 * i + 1]} << 8);
    std::size_t n = wanted % (message_size - at + 1);
    update_with_copy(message + at, n);
    at += n;
  }
  update_with_copy(message + at, message_size - at);

  const std::string expected = reference_digest(message, message_size);
  const std::string want =
      upper_hex(reinterpret_cast<const unsigned char*>(expected.data()), expected.size());

  std::unique_ptr<char[]> text(new char[want.size() + 1]);
  digest_result(text.get());
  if (std::memcmp(text.get(), want.data(), want.size()) != 0 || text[want.size()] != '\0') {
    std::fprintf(stderr, "digest mismatch for a message of %zu bytes in %zu pieces\n  module:    %.*s\n  reference: %s\n",
                 message_size, cuts + 1, static_cast<int>(want.size()), text.get(), want.c_str());
    std::abort();
  }
  return 0;
}
