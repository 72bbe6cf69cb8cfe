// SHA-384 and SHA-512 (FIPS 180-4): buffering, bit count, padding and the
// states of the context. The block step is chosen at load (see the header).
#include "sha512.hpp"

#include "cpu_features.hpp"

#include <cstring>

namespace {

// FIPS 180-4 section 5.3.5: the first 64 bits of the fractional parts of
// the square roots of the first eight primes.
const std::uint64_t sha512_initial_hash[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// FIPS 180-4 section 5.3.4: the first 64 bits of the fractional parts of
// the square roots of the ninth through sixteenth primes.
const std::uint64_t sha384_initial_hash[8] = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4,
};

sha512_blocks_fn choose_block_step() {
#if defined(HASHRUN_SHA512_HAVE_AVX2)
  if (sha512_avx2_usable()) return sha512_blocks_avx2;
#endif
  return sha512_blocks_portable;
}

int SHA384_512Reset(SHA512Context* context, const std::uint64_t* initial_hash) {
  if (context == nullptr) return shaNull;
  context->Length_Low = 0;
  context->Length_High = 0;
  context->Message_Block_Index = 0;
  std::memcpy(context->Intermediate_Hash, initial_hash, sizeof context->Intermediate_Hash);
  context->Computed = 0;
  context->Corrupted = 0;
  return shaSuccess;
}

void SHA384_512ProcessMessageBlock(SHA512Context* context) {
  sha512_block_step(context->Intermediate_Hash, context->Message_Block, 1);
  context->Message_Block_Index = 0;
}

// Takes `length` bytes into the message; the caller has checked that the bit
// count has room for them. Bytes go through Message_Block until a block is
// full; whole blocks that start on a block boundary run straight from the
// caller's bytes, which gives the same chaining words as copying them.
void take_bytes(SHA512Context* context, const std::uint8_t* bytes, std::size_t length) {
  std::size_t index = static_cast<std::size_t>(context->Message_Block_Index);
  if (index != 0) {
    std::size_t n = 128 - index;
    if (n > length) n = length;
    std::memcpy(context->Message_Block + index, bytes, n);
    bytes += n;
    length -= n;
    index += n;
    if (index < 128) {
      context->Message_Block_Index = static_cast<std::int32_t>(index);
      return;
    }
    SHA384_512ProcessMessageBlock(context);
  }
  if (length >= 128) {
    sha512_block_step(context->Intermediate_Hash, bytes, length / 128);
    bytes += length & ~std::size_t{127};
    length &= 127;
  }
  std::memcpy(context->Message_Block, bytes, length);
  context->Message_Block_Index = static_cast<std::int32_t>(length);
}

int SHA384_512Input(SHA512Context* context, const std::uint8_t* message_array,
                    unsigned int length) {
  if (length == 0) return shaSuccess;
  if (context == nullptr || message_array == nullptr) return shaNull;
  if (context->Computed) return context->Corrupted = shaStateError;
  if (context->Corrupted) return context->Corrupted;

  // Byte by byte, each byte adds 8 to the 128-bit bit count, and the byte
  // that brings it to 2^128 (wrapping to 0) is the last one taken: it is
  // stored and counted, and the context stops. That byte can only be among
  // the next 2^32 while the high word is all ones; `room` is then the number
  // of bytes up to and including it.
  std::size_t take = length;
  bool overflow = false;
  if (context->Length_High == ~std::uint64_t{0}) {
    const std::uint64_t room = (~context->Length_Low >> 3) + 1;
    if (length >= room) {
      overflow = true;
      take = static_cast<std::size_t>(room);
    }
  }
  const std::uint64_t added = static_cast<std::uint64_t>(take) << 3;
  context->Length_Low += added;
  if (context->Length_Low < added) ++context->Length_High;
  take_bytes(context, message_array, take);
  if (overflow) context->Corrupted = shaNull;
  return shaSuccess;
}

// FIPS 180-4 section 5.1.2: the byte 0x80 (the single 1-bit after a message
// of whole bytes), zeros, and the 128-bit bit count, most significant byte
// first, in the last sixteen bytes of the last block.
void SHA384_512PadMessage(SHA512Context* context) {
  std::size_t index = static_cast<std::size_t>(context->Message_Block_Index);
  context->Message_Block[index++] = 0x80;
  if (index > 112) {
    std::memset(context->Message_Block + index, 0, 128 - index);
    SHA384_512ProcessMessageBlock(context);
    index = 0;
  }
  std::memset(context->Message_Block + index, 0, 112 - index);
  const std::uint64_t words[2] = {context->Length_High, context->Length_Low};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 8; ++i)
      context->Message_Block[112 + 8 * w + i] = static_cast<std::uint8_t>(words[w] >> (56 - 8 * i));
  SHA384_512ProcessMessageBlock(context);
}

int SHA384_512ResultN(SHA512Context* context, std::uint8_t* digest, int words) {
  if (context == nullptr || digest == nullptr) return shaNull;
  if (context->Corrupted) return context->Corrupted;
  if (!context->Computed) {
    SHA384_512PadMessage(context);
    std::memset(context->Message_Block, 0, sizeof context->Message_Block);
    context->Length_Low = 0;
    context->Length_High = 0;
    context->Computed = 1;
  }
  // Each word most significant byte first (FIPS 180-4 section 3.1).
  for (int i = 0; i < 8 * words; ++i)
    digest[i] = static_cast<std::uint8_t>(context->Intermediate_Hash[i / 8] >> (56 - 8 * (i % 8)));
  return shaSuccess;
}

}  // namespace

sha512_blocks_fn sha512_block_step = choose_block_step();

bool sha512_avx2_usable() {
#if defined(HASHRUN_SHA512_HAVE_AVX2)
  const auto& cpu = hashrun_cpu::cpu();
  return cpu.avx2 && cpu.bmi1 && cpu.bmi2;
#else
  return false;
#endif
}

int SHA384Reset(SHA384Context* context) { return SHA384_512Reset(context, sha384_initial_hash); }
int SHA384Input(SHA384Context* context, const std::uint8_t* message_array, unsigned int length) {
  return SHA384_512Input(context, message_array, length);
}
int SHA384Result(SHA384Context* context, std::uint8_t Message_Digest[48]) {
  return SHA384_512ResultN(context, Message_Digest, 6);
}

int SHA512Reset(SHA512Context* context) { return SHA384_512Reset(context, sha512_initial_hash); }
int SHA512Input(SHA512Context* context, const std::uint8_t* message_array, unsigned int length) {
  return SHA384_512Input(context, message_array, length);
}
int SHA512Result(SHA512Context* context, std::uint8_t Message_Digest[64]) {
  return SHA384_512ResultN(context, Message_Digest, 8);
}
