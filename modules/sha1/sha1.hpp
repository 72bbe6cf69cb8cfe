// SHA-1 message digest of FIPS 180-4 (first published in FIPS 180-1; RFC 3174
// gives the same algorithm), shaped like RFC 3174's reference routines.
//
// The caller owns the context and every buffer; no routine keeps a pointer
// beyond its call. SHA1Reset starts a message from any state. SHA1Input takes
// the message's bytes in pieces of any size. SHA1Result finishes the message
// once, then keeps the finished digest in Intermediate_Hash with Computed set
// (Message_Block and both length words zero), and every later SHA1Result
// writes the same 20 bytes again until the next SHA1Reset.
//
// A context can stop, with the stopping code kept in Corrupted until
// SHA1Reset:
//   - shaStateError (3): SHA1Input was given bytes after SHA1Result. That call
//     and every later SHA1Input with bytes and every SHA1Result return 3;
//     Intermediate_Hash keeps the digest meanwhile.
//   - shaNull (1): the 64-bit bit count wrapped, i.e. byte number 2^61 arrived.
//     That byte is stored and counted and its call still returns 0, but no
//     byte after it is taken; every later SHA1Input with bytes and every
//     SHA1Result returns 1.
// A stopped SHA1Result writes nothing into the caller's digest. (The XSHA1.DLL
// frame hands SHA1Result a zeroed buffer, so its digest text is then forty
// zeros.) SHA1Input with length 0 returns 0 and changes nothing, whatever the
// pointers and the state; a null pointer with a non-zero length returns 1 and
// changes nothing.
//
// SHA1Input moves bytes in runs and hands whole blocks of the caller's input
// straight to the block step, but every field ends as if the bytes had been
// stored one at a time, the bit count advanced by 8 per byte and the block
// step run each time Message_Block filled.
#pragma once

#include "sha_result_codes.hpp"

#include <cstddef>
#include <cstdint>

struct SHA1Context {
  std::uint32_t Intermediate_Hash[5];  // chaining words H0..H4; the digest once final
  std::uint32_t Length_Low;            // bits taken, mod 2^64: low word
  std::uint32_t Length_High;           //   and high word
  std::int32_t Message_Block_Index;    // bytes held in Message_Block, 0..63
  std::uint8_t Message_Block[64];      // the block being filled, in message order
  std::int32_t Computed;               // 1 once the digest is final
  std::int32_t Corrupted;              // 0, or the code that stopped the context
};

std::int32_t SHA1Reset(SHA1Context* context);
std::int32_t SHA1Input(SHA1Context* context, const std::uint8_t* message_array, unsigned length);
std::int32_t SHA1Result(SHA1Context* context, std::uint8_t Message_Digest[20]);

// Inner steps, visible for tests. SHA1ProcessMessageBlock compresses
// Message_Block into Intermediate_Hash and empties the block;
// SHA1PadMessage appends the padding and bit count and runs the last block(s).
void SHA1ProcessMessageBlock(SHA1Context* context);
void SHA1PadMessage(SHA1Context* context);
