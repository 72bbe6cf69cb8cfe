// The message side of the SHA routines of FIPS 180-4 in the shape of RFC 3174
// and RFC 6234, written once for SHA-1, SHA-224/256 and SHA-384/512:
// starting a context, taking bytes into Message_Block with the bit count in
// Length_High:Length_Low, the padding, and the digest. A method supplies its
// context (the RFCs' fields: Intermediate_Hash, Length_Low, Length_High,
// Message_Block_Index, Message_Block, Computed, Corrupted) and its block
// step; the word type, the block size and the width of the count follow from
// the context's fields. Each method's public routines (SHA1Reset,
// SHA256Input, SHA512Result, ...) call these, and so all of them keep the
// contract below; the method's header says what is its own.
//
// The caller owns the context and every buffer; no routine keeps a pointer
// beyond its call, keeps anything outside the context between calls, or
// allocates. Reset starts a message from the method's initial hash value;
// Input takes the message's bytes in pieces of any size; Result finishes the
// message and writes the digest, the method's first words of
// Intermediate_Hash, each most significant byte first.
//
// States, from the two flags (Computed, Corrupted), with the result codes
// of sha_result_codes.hpp:
//   (0, 0) taking input       entered by Reset, from any state
//   (1, 0) final              the first successful Result: Intermediate_Hash
//                             holds the digest; Message_Block and both length
//                             words are zero. Result again writes the same
//                             digest; Input with bytes stores 3 and returns 3.
//   (0, 1) bit-count overflow Input took the byte that wrapped the bit count
//                             to zero; the byte was stored and counted, none
//                             after it, and the call returned 0. Later Input
//                             with bytes and Result return 1 and change
//                             nothing.
//   (1, 3) input after result Input with bytes and Result return 3;
//                             Intermediate_Hash keeps the digest meanwhile.
// Input with length 0 returns 0 at once in every state, whatever its
// pointers. A null pointer returns 1 and changes nothing. Result writes the
// digest only when it returns 0.
//
// Input moves bytes in runs and hands whole blocks of the caller's input
// straight to the block step; the chaining words, the count, the index and
// the flags end as if the bytes had been taken one at a time, each adding 8
// to the count (always a multiple of 8: whole bytes), the block step run each
// time Message_Block filled, and the byte that wraps the count the last one
// taken.
#pragma once

#include "sha_result_codes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// `block_step` is the method's step, called as block_step(Intermediate_Hash,
// blocks, count) for `count` consecutive blocks; a reference, so that a step
// chosen at load (or by a test) is the one that runs. With
// `byte_exact_fields` (SHA-1, whose fields RFC 3174 defines byte by byte) two
// more fields follow that rule: after a run of whole blocks Message_Block
// holds the last of them, and a low count word that is no multiple of 8
// (never reached through these routines) never comes to 0 and so never
// carries. Without it those bytes of Message_Block past the index are left as
// they were and the count is taken as a multiple of 8, as RFC 6234 assumes.
template <class Context, auto& block_step, bool byte_exact_fields = false>
struct sha_stream {
  using word = std::remove_cvref_t<decltype(Context::Intermediate_Hash[0])>;
  using count_word = decltype(Context::Length_Low);
  static constexpr std::size_t hash_words = std::extent_v<decltype(Context::Intermediate_Hash)>;
  static constexpr std::size_t block_size = sizeof Context::Message_Block;
  static constexpr int count_bits = 8 * sizeof(count_word);
  // FIPS 180-4 section 5.1: the count fills the last 8 (SHA-512: 16) bytes.
  static constexpr std::size_t count_at = block_size - 2 * sizeof(count_word);

  static_assert(std::is_same_v<count_word, decltype(Context::Length_High)>);
  static_assert(count_bits == 32 || count_bits == 64);

  static std::int32_t reset(Context* context, const word (&initial_hash)[hash_words]) {
    if (context == nullptr) return shaNull;
    context->Length_Low = 0;
    context->Length_High = 0;
    context->Message_Block_Index = 0;
    std::memcpy(context->Intermediate_Hash, initial_hash, sizeof context->Intermediate_Hash);
    context->Computed = 0;
    context->Corrupted = 0;
    return shaSuccess;
  }

  static void process_message_block(Context* context) {
    block_step(context->Intermediate_Hash, context->Message_Block, 1);
    context->Message_Block_Index = 0;
  }

  static std::int32_t input(Context* context, const std::uint8_t* message_array,
                            std::uint32_t length) {
    if (length == 0) return shaSuccess;
    if (context == nullptr || message_array == nullptr) return shaNull;
    if (context->Computed) return context->Corrupted = shaStateError;
    if (context->Corrupted) return context->Corrupted;

    std::size_t take = length;
    bool wraps = false;
    count_word& low = context->Length_Low;
    count_word& high = context->Length_High;
    if (byte_exact_fields && (low & 7) != 0) {
      low = static_cast<count_word>(low + (std::uint64_t{length} << 3));
    } else {
      // (~high, ~low) >> 3 is the number of bytes the count still has room
      // for, less one: the one after them wraps it. A length is below 2^32,
      // so that can happen in this call only while ~high is below 8, and then
      // the number fits in a count word.
      const auto high_room = static_cast<count_word>(~high);
      if (high_room < 8) {
        const auto last = static_cast<std::uint64_t>(
            static_cast<count_word>(high_room << (count_bits - 3)) |
            static_cast<count_word>(~low) >> 3);
        if (length > last) {
          take = static_cast<std::size_t>(last + 1);
          wraps = true;
        }
      }
      // Add 8 * take to the double word, carrying from the low word.
      const auto added_low = static_cast<count_word>(std::uint64_t{take} << 3);
      const auto added_high = static_cast<count_word>(std::uint64_t{take} >> (count_bits - 3));
      low = static_cast<count_word>(low + added_low);
      high = static_cast<count_word>(high + added_high + (low < added_low ? 1 : 0));
    }
    take_bytes(context, message_array, take);
    if (wraps) context->Corrupted = shaNull;
    return shaSuccess;
  }

  // FIPS 180-4 section 5.1: the byte 0x80 (the single 1-bit after a message
  // of whole bytes), zeros, and the bit count, most significant byte first,
  // at the end of the last block; a second block when the first has no room.
  static void pad_message(Context* context) {
    std::size_t index = static_cast<std::size_t>(context->Message_Block_Index);
    context->Message_Block[index++] = 0x80;
    if (index > count_at) {
      std::memset(context->Message_Block + index, 0, block_size - index);
      process_message_block(context);
      index = 0;
    }
    std::memset(context->Message_Block + index, 0, count_at - index);
    store_be(context->Message_Block + count_at, context->Length_High);
    store_be(context->Message_Block + count_at + sizeof(count_word), context->Length_Low);
    process_message_block(context);
  }

  // Finishes the message on the first call and writes the first `words`
  // chaining words as the digest.
  static std::int32_t result(Context* context, std::uint8_t* digest, std::size_t words) {
    if (context == nullptr || digest == nullptr) return shaNull;
    if (context->Corrupted) return context->Corrupted;
    if (!context->Computed) {
      pad_message(context);
      std::memset(context->Message_Block, 0, sizeof context->Message_Block);
      context->Length_Low = 0;
      context->Length_High = 0;
      context->Computed = 1;
    }
    // Each word most significant byte first (FIPS 180-4 section 3.1).
    for (std::size_t i = 0; i < words; ++i) store_be(digest + sizeof(word) * i,
                                                     context->Intermediate_Hash[i]);
    return shaSuccess;
  }

 private:
  template <class T>
  static void store_be(std::uint8_t* out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
      out[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
  }

  // Stores `length` bytes as taking them one at a time would, with the block
  // step whenever Message_Block fills, but in runs: whole blocks go to the
  // block step straight from the caller's bytes. The count is input's.
  static void take_bytes(Context* context, const std::uint8_t* bytes, std::size_t length) {
    std::size_t index = static_cast<std::size_t>(context->Message_Block_Index);
    if (index != 0) {
      const std::size_t n = length < block_size - index ? length : block_size - index;
      std::memcpy(context->Message_Block + index, bytes, n);
      bytes += n;
      length -= n;
      index += n;
      if (index < block_size) {
        context->Message_Block_Index = static_cast<std::int32_t>(index);
        return;
      }
      process_message_block(context);
    }
    if (const std::size_t blocks = length / block_size; blocks > 0) {
      block_step(context->Intermediate_Hash, bytes, blocks);
      bytes += block_size * blocks;
      length -= block_size * blocks;
      if constexpr (byte_exact_fields) std::memcpy(context->Message_Block, bytes - block_size,
                                                   block_size);
    }
    std::memcpy(context->Message_Block, bytes, length);
    context->Message_Block_Index = static_cast<std::int32_t>(length);
  }
};
