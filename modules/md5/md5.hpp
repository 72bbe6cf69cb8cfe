// MD5 message digest of RFC 1321.
//
// The caller owns the context. MD5Init starts a message; MD5Update takes its
// bytes in pieces of any size; MD5Final writes the 16-byte digest and then
// wipes all 88 bytes of the context to zero, so the context must be started
// again with MD5Init before the next message. A wiped (or zero-filled)
// context is no MD5 state: updating or finishing it without MD5Init runs
// from all-zero chaining words and a bit count of 0. Nothing is checked or
// reported, and nothing is kept outside the context between calls.
#pragma once

#include <cstdint>

using UINT4 = std::uint32_t;

struct MD5_CTX {
  UINT4 state[4];          // chaining words A, B, C, D
  UINT4 count[2];          // message length in bits mod 2^64, low word first
  unsigned char buffer[64];  // the incomplete block, (count[0] >> 3) % 64 bytes
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int input_length);
void MD5Final(unsigned char digest[16], MD5_CTX* context);

// Exposed for tests; the frame uses only the three above.
void MD5Transform(UINT4 state[4], const unsigned char block[64]);
void Encode(unsigned char* output, const UINT4* input, unsigned int length);
void Decode(UINT4* output, const unsigned char* input, unsigned int length);
void MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int length);
void MD5_memset(unsigned char* output, int value, unsigned int length);
