// MD5 (RFC 1321). The block transform is written out step by step. MD5 is
// one long chain of dependent additions, so its speed is the latency of that
// chain: each step waits for the previous step's result `b`, and every
// instruction between `b` and the next step's `b` costs a cycle. The step
// macros keep that path minimal:
//   - the message word and constant are added to `a` first, while `b` is
//     still being computed, and settle() stops the compiler from moving
//     either of them back behind the round function;
//   - in round 2 the OR of G is an ADD (its two terms never share a bit), so
//     the term without `b` joins the early sum as well;
//   - what is left on the path is the part of the round function that reads
//     `b` (F and I two operations, G and H one), the add, the rotate and the
//     final add of `b`: 5, 4, 4 and 5 operations (docs/performance.md has
//     what that comes to).
#include "md5.hpp"

namespace {

// 0x80 then zeros: the padding of RFC 1321 section 3.1.
const unsigned char PADDING[64] = {0x80};

inline UINT4 rotate_left(UINT4 x, int n) { return (x << n) | (x >> (32 - n)); }

// Marks `v` as computed at this point. Without it a compiler is free to
// re-associate the early sum a + x + t with the round function that follows,
// and clang does, adding the constant after the round function, on the
// chain. An empty asm statement emits nothing and works on every target.
inline void settle(UINT4& v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#else
  (void)v;
#endif
}

}  // namespace

// Whole blocks are transformed in a loop in MD5Update; inlining the
// transform there lets the chaining words stay in registers from one block
// to the next, instead of going through `state` in memory between blocks
// (a store and a reload on the chain, every 64 bytes).
#if defined(__GNUC__)
#define MD5_UPDATE_ATTRIBUTES __attribute__((flatten))
#else
#define MD5_UPDATE_ATTRIBUTES
#endif

// Round functions of RFC 1321 section 3.4, in dependency-ordered forms:
//   F(b,c,d) = (b & c) | (~b & d)  = d ^ (b & (c ^ d))
//   G(b,c,d) = (b & d) | (c & ~d)  = (b & d) + (c & ~d)
//   H(b,c,d) = b ^ c ^ d
//   I(b,c,d) = c ^ (b | ~d)
#define FF(a, b, c, d, x, s, t)         \
  a += (x) + (t);                       \
  settle(a);                            \
  a += (((c) ^ (d)) & (b)) ^ (d);       \
  a = rotate_left(a, s) + (b)
#define GG(a, b, c, d, x, s, t)         \
  a += (x) + (t) + ((c) & ~(d));        \
  settle(a);                            \
  a += (b) & (d);                       \
  a = rotate_left(a, s) + (b)
#define HH(a, b, c, d, x, s, t)         \
  a += (x) + (t);                       \
  settle(a);                            \
  a += (b) ^ ((c) ^ (d));               \
  a = rotate_left(a, s) + (b)
#define II(a, b, c, d, x, s, t)         \
  a += (x) + (t);                       \
  settle(a);                            \
  a += (c) ^ ((b) | ~(d));              \
  a = rotate_left(a, s) + (b)

void MD5Init(MD5_CTX* context) {
  context->count[0] = context->count[1] = 0;
  // RFC 1321 section 3.3: words A, B, C, D.
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

MD5_UPDATE_ATTRIBUTES void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int input_length) {
  unsigned int index = (context->count[0] >> 3) & 0x3F;
  UINT4 bits = static_cast<UINT4>(input_length) << 3;
  if ((context->count[0] += bits) < bits) context->count[1]++;
  context->count[1] += static_cast<UINT4>(input_length) >> 29;

  unsigned int part_length = 64 - index;
  unsigned int i;
  if (input_length >= part_length) {
    MD5_memcpy(&context->buffer[index], input, part_length);
    MD5Transform(context->state, context->buffer);
    // Whole blocks straight from the caller's input, without copying.
    for (i = part_length; i + 63 < input_length; i += 64) MD5Transform(context->state, &input[i]);
    index = 0;
  } else {
    i = 0;
  }
  MD5_memcpy(&context->buffer[index], &input[i], input_length - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
  unsigned char bits[8];
  Encode(bits, context->count, 8);
  unsigned int index = (context->count[0] >> 3) & 0x3F;
  unsigned int pad_length = (index < 56) ? (56 - index) : (120 - index);
  MD5Update(context, PADDING, pad_length);
  MD5Update(context, bits, 8);
  Encode(digest, context->state, 16);
  MD5_memset(reinterpret_cast<unsigned char*>(context), 0, sizeof *context);
}

void MD5Transform(UINT4 state[4], const unsigned char block[64]) {
  UINT4 a = state[0], b = state[1], c = state[2], d = state[3];
  UINT4 x[16];
  Decode(x, block, 64);

  // Round 1.
  FF(a, b, c, d, x[ 0],  7, 0xd76aa478);
  FF(d, a, b, c, x[ 1], 12, 0xe8c7b756);
  FF(c, d, a, b, x[ 2], 17, 0x242070db);
  FF(b, c, d, a, x[ 3], 22, 0xc1bdceee);
  FF(a, b, c, d, x[ 4],  7, 0xf57c0faf);
  FF(d, a, b, c, x[ 5], 12, 0x4787c62a);
  FF(c, d, a, b, x[ 6], 17, 0xa8304613);
  FF(b, c, d, a, x[ 7], 22, 0xfd469501);
  FF(a, b, c, d, x[ 8],  7, 0x698098d8);
  FF(d, a, b, c, x[ 9], 12, 0x8b44f7af);
  FF(c, d, a, b, x[10], 17, 0xffff5bb1);
  FF(b, c, d, a, x[11], 22, 0x895cd7be);
  FF(a, b, c, d, x[12],  7, 0x6b901122);
  FF(d, a, b, c, x[13], 12, 0xfd987193);
  FF(c, d, a, b, x[14], 17, 0xa679438e);
  FF(b, c, d, a, x[15], 22, 0x49b40821);
  // Round 2.
  GG(a, b, c, d, x[ 1],  5, 0xf61e2562);
  GG(d, a, b, c, x[ 6],  9, 0xc040b340);
  GG(c, d, a, b, x[11], 14, 0x265e5a51);
  GG(b, c, d, a, x[ 0], 20, 0xe9b6c7aa);
  GG(a, b, c, d, x[ 5],  5, 0xd62f105d);
  GG(d, a, b, c, x[10],  9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xd8a1e681);
  GG(b, c, d, a, x[ 4], 20, 0xe7d3fbc8);
  GG(a, b, c, d, x[ 9],  5, 0x21e1cde6);
  GG(d, a, b, c, x[14],  9, 0xc33707d6);
  GG(c, d, a, b, x[ 3], 14, 0xf4d50d87);
  GG(b, c, d, a, x[ 8], 20, 0x455a14ed);
  GG(a, b, c, d, x[13],  5, 0xa9e3e905);
  GG(d, a, b, c, x[ 2],  9, 0xfcefa3f8);
  GG(c, d, a, b, x[ 7], 14, 0x676f02d9);
  GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);
  // Round 3.
  HH(a, b, c, d, x[ 5],  4, 0xfffa3942);
  HH(d, a, b, c, x[ 8], 11, 0x8771f681);
  HH(c, d, a, b, x[11], 16, 0x6d9d6122);
  HH(b, c, d, a, x[14], 23, 0xfde5380c);
  HH(a, b, c, d, x[ 1],  4, 0xa4beea44);
  HH(d, a, b, c, x[ 4], 11, 0x4bdecfa9);
  HH(c, d, a, b, x[ 7], 16, 0xf6bb4b60);
  HH(b, c, d, a, x[10], 23, 0xbebfbc70);
  HH(a, b, c, d, x[13],  4, 0x289b7ec6);
  HH(d, a, b, c, x[ 0], 11, 0xeaa127fa);
  HH(c, d, a, b, x[ 3], 16, 0xd4ef3085);
  HH(b, c, d, a, x[ 6], 23, 0x04881d05);
  HH(a, b, c, d, x[ 9],  4, 0xd9d4d039);
  HH(d, a, b, c, x[12], 11, 0xe6db99e5);
  HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
  HH(b, c, d, a, x[ 2], 23, 0xc4ac5665);
  // Round 4.
  II(a, b, c, d, x[ 0],  6, 0xf4292244);
  II(d, a, b, c, x[ 7], 10, 0x432aff97);
  II(c, d, a, b, x[14], 15, 0xab9423a7);
  II(b, c, d, a, x[ 5], 21, 0xfc93a039);
  II(a, b, c, d, x[12],  6, 0x655b59c3);
  II(d, a, b, c, x[ 3], 10, 0x8f0ccc92);
  II(c, d, a, b, x[10], 15, 0xffeff47d);
  II(b, c, d, a, x[ 1], 21, 0x85845dd1);
  II(a, b, c, d, x[ 8],  6, 0x6fa87e4f);
  II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  II(c, d, a, b, x[ 6], 15, 0xa3014314);
  II(b, c, d, a, x[13], 21, 0x4e0811a1);
  II(a, b, c, d, x[ 4],  6, 0xf7537e82);
  II(d, a, b, c, x[11], 10, 0xbd3af235);
  II(c, d, a, b, x[ 2], 15, 0x2ad7d2bb);
  II(b, c, d, a, x[ 9], 21, 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  MD5_memset(reinterpret_cast<unsigned char*>(x), 0, sizeof x);
}

void Encode(unsigned char* output, const UINT4* input, unsigned int length) {
  for (unsigned int i = 0, j = 0; j < length; i++, j += 4) {
    output[j] = static_cast<unsigned char>(input[i] & 0xff);
    output[j + 1] = static_cast<unsigned char>((input[i] >> 8) & 0xff);
    output[j + 2] = static_cast<unsigned char>((input[i] >> 16) & 0xff);
    output[j + 3] = static_cast<unsigned char>((input[i] >> 24) & 0xff);
  }
}

void Decode(UINT4* output, const unsigned char* input, unsigned int length) {
  for (unsigned int i = 0, j = 0; j < length; i++, j += 4)
    output[i] = static_cast<UINT4>(input[j]) | (static_cast<UINT4>(input[j + 1]) << 8) |
                (static_cast<UINT4>(input[j + 2]) << 16) | (static_cast<UINT4>(input[j + 3]) << 24);
}

void MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int length) {
  for (unsigned int i = 0; i < length; i++) output[i] = input[i];
}

void MD5_memset(unsigned char* output, int value, unsigned int length) {
  for (unsigned int i = 0; i < length; i++) output[i] = static_cast<unsigned char>(value);
}
