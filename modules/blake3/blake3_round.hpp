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

// Half a round: G on four disjoint quadruples of state words, its steps
// taken across the four at once so that four independent chains are in
// flight at every step; written one G after another, the compiler keeps
// more temporaries alive and spills state to memory.
#define BLAKE3_G4(a0, b0, c0, d0, a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, r, k) \
  do {                                                                                     \
    a0 = add(add(a0, b0), BLAKE3_M(r, k + 0));                                             \
    a1 = add(add(a1, b1), BLAKE3_M(r, k + 2));                                             \
    a2 = add(add(a2, b2), BLAKE3_M(r, k + 4));                                             \
    a3 = add(add(a3, b3), BLAKE3_M(r, k + 6));                                             \
    d0 = rotr16(xor_(d0, a0));                                                             \
    d1 = rotr16(xor_(d1, a1));                                                             \
    d2 = rotr16(xor_(d2, a2));                                                             \
    d3 = rotr16(xor_(d3, a3));                                                             \
    c0 = add(c0, d0);                                                                      \
    c1 = add(c1, d1);                                                                      \
    c2 = add(c2, d2);                                                                      \
    c3 = add(c3, d3);                                                                      \
    b0 = rotr12(xor_(b0, c0));                                                             \
    b1 = rotr12(xor_(b1, c1));                                                             \
    b2 = rotr12(xor_(b2, c2));                                                             \
    b3 = rotr12(xor_(b3, c3));                                                             \
    a0 = add(add(a0, b0), BLAKE3_M(r, k + 1));                                             \
    a1 = add(add(a1, b1), BLAKE3_M(r, k + 3));                                             \
    a2 = add(add(a2, b2), BLAKE3_M(r, k + 5));                                             \
    a3 = add(add(a3, b3), BLAKE3_M(r, k + 7));                                             \
    d0 = rotr8(xor_(d0, a0));                                                              \
    d1 = rotr8(xor_(d1, a1));                                                              \
    d2 = rotr8(xor_(d2, a2));                                                              \
    d3 = rotr8(xor_(d3, a3));                                                              \
    c0 = add(c0, d0);                                                                      \
    c1 = add(c1, d1);                                                                      \
    c2 = add(c2, d2);                                                                      \
    c3 = add(c3, d3);                                                                      \
    b0 = rotr7(xor_(b0, c0));                                                              \
    b1 = rotr7(xor_(b1, c1));                                                              \
    b2 = rotr7(xor_(b2, c2));                                                              \
    b3 = rotr7(xor_(b3, c3));                                                              \
  } while (0)

// One round: G on the four columns, then on the four diagonals.
#define BLAKE3_ROUND(r)                                                                      \
  do {                                                                                       \
    BLAKE3_G4(v0, v4, v8, v12, v1, v5, v9, v13, v2, v6, v10, v14, v3, v7, v11, v15, r, 0);   \
    BLAKE3_G4(v0, v5, v10, v15, v1, v6, v11, v12, v2, v7, v8, v13, v3, v4, v9, v14, r, 8);   \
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
