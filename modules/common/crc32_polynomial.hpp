// Arithmetic modulo a 32-bit CRC polynomial, bit-reflected as the CRC
// register holds it (bit 31 - d is the coefficient of x^d), for the
// constants x^n mod P that the carry-less folding steps multiply by.
//
// Everything here has internal linkage: the step files that include it are
// each compiled with their own instruction-set flags, and the linker must
// never take one file's copy of a function for another's.
#pragma once

#include <cstdint>

namespace {

template <std::uint32_t polynomial>
struct reflected_modulo {
  static constexpr std::uint32_t times_x(std::uint32_t a) {
    return (a >> 1) ^ ((a & 1) ? polynomial : 0);
  }

  static constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int bit = 0; bit < 32; ++bit) {  // b's coefficients from x^31 down
      product = times_x(product);
      if ((b >> bit) & 1) product ^= a;
    }
    return product;
  }

  static constexpr std::uint32_t x_to_the(std::uint64_t n) {
    std::uint32_t result = 0x80000000;  // 1
    std::uint32_t power = 0x40000000;   // x
    for (; n != 0; n >>= 1) {
      if (n & 1) result = multiply(result, power);
      power = multiply(power, power);
    }
    return result;
  }
};

}  // namespace
