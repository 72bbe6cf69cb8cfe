// SHA-224 and SHA-256 (FIPS 180-4): buffering, bit count, padding and the
// states of the context. The block step is chosen at load (see the header).
#include "sha256.hpp"

#include "cpu_features.hpp"

#include <cstring>

namespace {

// FIPS 180-4 section 5.3.3: the first 32 bits of the fractional parts of
// the square roots of the first eight primes.
const std::uint32_t sha256_initial_hash[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// FIPS 180-4 section 5.3.2: the second 32 bits of the fractional parts of
// the square roots of the ninth through sixteenth primes.
const std::uint32_t sha224_initial_hash[8] = {
    0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939, 0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4,
};

sha256_blocks_fn choose_block_step() {
#if defined(HASHRUN_SHA256_HAVE_SHANI)
  if (sha256_shani_usable()) return sha256_blocks_shani;
#endif
  return sha256_blocks_portable;
}

int SHA224_256Reset(SHA256Context* context, const std::uint32_t* initial_hash) {
  if (context == nullptr) return shaNull;
  context->Length_Low = 0;
  context->Length_High = 0;
  context->Message_Block_Index = 0;
  std::memcpy(context->Intermediate_Hash, initial_hash, sizeof context->Intermediate_Hash);
  context->Computed = 0;
  context->Corrupted = 0;
  return shaSuccess;
}

void SHA224_256ProcessMessageBlock(SHA256Context* context) {
  sha256_block_step(context->Intermediate_Hash, context->Message_Block, 1);
  context->Message_Block_Index = 0;
}

// Takes `length` bytes into the message; the caller has checked that the bit
// count has room for them. Bytes go through Message_Block until a block is
// full; whole blocks that start on a block boundary run straight from the
// caller's bytes, which gives the same chaining words as copying them.
void take_bytes(SHA256Context* context, const std::uint8_t* bytes, std::size_t length) {
  std::size_t index = static_cast<std::size_t>(context->Message_Block_Index);
  if (index != 0) {
    std::size_t n = 64 - index;
    if (n > length) n = length;
    std::memcpy(context->Message_Block + index, bytes, n);
    bytes += n;
    length -= n;
    index += n;
    if (index < 64) {
      context->Message_Block_Index = static_cast<std::int32_t>(index);
      return;
    }
    SHA224_256ProcessMessageBlock(context);
  }
  if (length >= 64) {
    sha256_block_step(context->Intermediate_Hash, bytes, length / 64);
    bytes += length & ~std::size_t{63};
    length &= 63;
  }
  std::memcpy(context->Message_Block, bytes, length);
  context->Message_Block_Index = static_cast<std::int32_t>(length);
}

int SHA224_256Input(SHA256Context* context, const std::uint8_t* message_array,
                    unsigned int length) {
  if (length == 0) return shaSuccess;
  if (context == nullptr || message_array == nullptr) return shaNull;
  if (context->Computed) return context->Corrupted = shaStateError;
  if (context->Corrupted) return context->Corrupted;

  // Byte by byte, each byte adds 8 to the 64-bit bit count, and the byte that
  // brings it to 2^64 (wrapping to 0) is the last one taken: it is stored and
  // counted, and the context stops. `room` is the number of bytes up to and
  // including that one.
  std::uint64_t bits = (std::uint64_t{context->Length_High} << 32) | context->Length_Low;
  const std::uint64_t room = (~bits >> 3) + 1;
  const bool overflow = length >= room;
  const std::size_t take = overflow ? static_cast<std::size_t>(room) : length;
  bits += static_cast<std::uint64_t>(take) << 3;
  context->Length_Low = static_cast<std::uint32_t>(bits);
  context->Length_High = static_cast<std::uint32_t>(bits >> 32);
  take_bytes(context, message_array, take);
  if (overflow) context->Corrupted = shaNull;
  return shaSuccess;
}

// FIPS 180-4 section 5.1.1: the byte 0x80 (the single 1-bit after a message
// of whole bytes), zeros, and the 64-bit bit count, most significant byte
// first, in the last eight bytes of the last block.
void SHA224_256PadMessage(SHA256Context* context) {
  std::size_t index = static_cast<std::size_t>(context->Message_Block_Index);
  context->Message_Block[index++] = 0x80;
  if (index > 56) {
    std::memset(context->Message_Block + index, 0, 64 - index);
    SHA224_256ProcessMessageBlock(context);
    index = 0;
  }
  std::memset(context->Message_Block + index, 0, 56 - index);
  const std::uint32_t words[2] = {context->Length_High, context->Length_Low};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i)
      context->Message_Block[56 + 4 * w + i] = static_cast<std::uint8_t>(words[w] >> (24 - 8 * i));
  SHA224_256ProcessMessageBlock(context);
}

int SHA224_256ResultN(SHA256Context* context, std::uint8_t* digest, int words) {
  if (context == nullptr || digest == nullptr) return shaNull;
  if (context->Corrupted) return context->Corrupted;
  if (!context->Computed) {
    SHA224_256PadMessage(context);
    std::memset(context->Message_Block, 0, sizeof context->Message_Block);
    context->Length_Low = 0;
    context->Length_High = 0;
    context->Computed = 1;
  }
  // Each word most significant byte first (FIPS 180-4 section 3.1).
  for (int i = 0; i < 4 * words; ++i)
    digest[i] = static_cast<std::uint8_t>(context->Intermediate_Hash[i / 4] >> (24 - 8 * (i % 4)));
  return shaSuccess;
}

}  // namespace

sha256_blocks_fn sha256_block_step = choose_block_step();

bool sha256_shani_usable() {
#if defined(HASHRUN_SHA256_HAVE_SHANI)
  const auto& cpu = hashrun_cpu::cpu();
  return cpu.sha && cpu.sse41 && cpu.ssse3;
#else
  return false;
#endif
}

int SHA224Reset(SHA224Context* context) { return SHA224_256Reset(context, sha224_initial_hash); }
int SHA224Input(SHA224Context* context, const std::uint8_t* message_array, unsigned int length) {
  return SHA224_256Input(context, message_array, length);
}
int SHA224Result(SHA224Context* context, std::uint8_t Message_Digest[28]) {
  return SHA224_256ResultN(context, Message_Digest, 7);
}

int SHA256Reset(SHA256Context* context) { return SHA224_256Reset(context, sha256_initial_hash); }
int SHA256Input(SHA256Context* context, const std::uint8_t* message_array, unsigned int length) {
  return SHA224_256Input(context, message_array, length);
}
int SHA256Result(SHA256Context* context, std::uint8_t Message_Digest[32]) {
  return SHA224_256ResultN(context, Message_Digest, 8);
}
