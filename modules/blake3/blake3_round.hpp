// The rounds of the BLAKE3 compression function, written once
// for every step. Macros, not inline functions: each step's file expands
// them over its own word type with its own add, xor_, rotr16, rotr12, rotr8
// and rotr7 in scope (plain 32-bit words, or one word of each input per
// vector lane), so no function compiled for one instruction set is shared
// with another. The sixteen state words are named variables v0..v15 and the
// message words an array m, so that the compiler keeps the state in
// registers and reads each message word by a constant index.
#pragma once

#include "blake3_constants.hpp"

// G with message words x and y: rotations by 16, 12, 8 and 7 bits.
#define BLAKE3_G(a, b, c, d, x, y) \
  do {                             \
    a = add(add(a, b), x);         \
    d = rotr16(xor_(d, a));        \
    c = add(c, d);                 \
    b = rotr12(xor_(b, c));        \
    a = add(add(a, b), y);         \
    d = rotr8(xor_(d, a));         \
    c = add(c, d);                 \
    b = rotr7(xor_(b, c));         \
  } while (0)

// Message word i of round r.
#define BLAKE3_M(r, i) m[blake3_schedule.word[r][i]]

// One round: G on the four columns, then on the four diagonals.
#define BLAKE3_ROUND(r)                                           \
  do {                                                            \
    BLAKE3_G(v0, v4, v8, v12, BLAKE3_M(r, 0), BLAKE3_M(r, 1));    \
    BLAKE3_G(v1, v5, v9, v13, BLAKE3_M(r, 2), BLAKE3_M(r, 3));    \
    BLAKE3_G(v2, v6, v10, v14, BLAKE3_M(r, 4), BLAKE3_M(r, 5));   \
    BLAKE3_G(v3, v7, v11, v15, BLAKE3_M(r, 6), BLAKE3_M(r, 7));   \
    BLAKE3_G(v0, v5, v10, v15, BLAKE3_M(r, 8), BLAKE3_M(r, 9));   \
    BLAKE3_G(v1, v6, v11, v12, BLAKE3_M(r, 10), BLAKE3_M(r, 11)); \
    BLAKE3_G(v2, v7, v8, v13, BLAKE3_M(r, 12), BLAKE3_M(r, 13));  \
    BLAKE3_G(v3, v4, v9, v14, BLAKE3_M(r, 14), BLAKE3_M(r, 15));  \
  } while (0)

// All seven rounds, written out so that every index is a constant.
#define BLAKE3_ROUNDS() \
  do {                  \
    BLAKE3_ROUND(0);    \
    BLAKE3_ROUND(1);    \
    BLAKE3_ROUND(2);    \
    BLAKE3_ROUND(3);    \
    BLAKE3_ROUND(4);    \
    BLAKE3_ROUND(5);    \
    BLAKE3_ROUND(6);    \
  } while (0)
