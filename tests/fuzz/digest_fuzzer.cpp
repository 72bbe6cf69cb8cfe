// Differential fuzzing of one method module against a reference in process
// (reference.hpp): OpenSSL's libcrypto, or for the methods OpenSSL lacks
// libxxhash (XXH3-64, XXH3-128, XXH64, XXH32), zlib (CRC-32) or the method's
// own portable step (BLAKE3, CRC-32C).
//
// The module file (HASHRUN_FUZZ_MODULE) is loaded as hashrun loads it and
// driven only through its three entries; its digest text must equal the
// upper-case hexadecimal form of the reference's one-shot digest of the same
// bytes. An input is read as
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
#include "reference.hpp"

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
  if (const char* failure = fuzz_reference::start()) give_up("no reference digest", failure);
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

  unsigned char expected[fuzz_reference::max_digest_bytes];
  const std::size_t expected_size = fuzz_reference::digest(message, message_size, expected);
  if (expected_size == 0) give_up("the reference failed on a message", fuzz_reference::name);
  const std::string want = upper_hex(expected, expected_size);

  std::unique_ptr<char[]> text(new char[want.size() + 1]);
  digest_result(text.get());
  if (std::memcmp(text.get(), want.data(), want.size()) != 0 || text[want.size()] != '\0') {
    std::fprintf(stderr,
                 "digest mismatch for a message of %zu bytes in %zu pieces\n"
                 "  module:  %.*s\n  %s: %s\n",
                 message_size, cuts + 1, static_cast<int>(want.size()), text.get(),
                 fuzz_reference::name, want.c_str());
    std::abort();
  }
  return 0;
}
