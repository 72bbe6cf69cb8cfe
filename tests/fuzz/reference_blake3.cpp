// The reference for BLAKE3, which OpenSSL lacks: the method's own routines,
// linked into the fuzz target apart from the module, with the portable step
// forced in place of the vector step that the module chose at load. A
// mismatch then points at a vector step, or at the staging that feeds it
// batches from the module's pieces.
#include "reference.hpp"

#include "blake3.hpp"

namespace {

blake3_ctx context;

}  // namespace

namespace fuzz_reference {

const char* const name = "portable BLAKE3";

const char* start() {
  blake3_hash_many_step = blake3_hash_many_portable;
  return nullptr;
}

std::size_t digest(const std::uint8_t* message, std::size_t size, unsigned char* out) {
  blake3_init(&context);
  blake3_update(&context, message, size);
  blake3_final(&context, out);
  return 32;
}

}  // namespace fuzz_reference
