// Parts of a message digested apart and joined, for a reflected 32-bit CRC
// started at all ones and complemented at the end (CRC-32, CRC-32C).
//
// The register is linear over GF(2) in the register and the bytes together:
// run over the bytes B from the register r, it ends at
//   r * x^(8|B|) + run(0, B)   (mod P),
// so the CRC of A followed by B follows from the CRCs of the two and the
// length of B, the start value and the final complement cancelling:
//   crc(A B) = crc(A) * x^(8|B|) + crc(B)   (mod P),
// the relation zlib's crc32_combine evaluates. A part's state is its own CRC
// (the start value and the complement applied, as the method's digest of
// the part alone), four bytes, most significant first. A join computes
// x^(8 part_bytes) once, by squaring and multiplying, and then costs one
// 32-bit multiplication modulo P a part.
#pragma once

#include "crc32_polynomial.hpp"

#include <cstddef>
#include <cstdint>

namespace {

template <std::uint32_t polynomial>
struct crc32_parts {
  using modulo = reflected_modulo<polynomial>;
  using step_fn = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t);

  // Any size is a part: the CRC has no unit larger than a byte.
  static std::uint64_t part_size(std::uint64_t wanted) { return wanted == 0 ? 1 : wanted; }

  // x^(8n) mod P, squaring x^8 rather than x so that 8n cannot overflow.
  static std::uint32_t x_to_the_bytes(std::uint64_t n) {
    std::uint32_t result = 0x80000000;                       // 1
    std::uint32_t power = modulo::x_to_the(8);               // x^8
    for (; n != 0; n >>= 1) {
      if (n & 1) result = modulo::multiply(result, power);
      power = modulo::multiply(power, power);
    }
    return result;
  }

  static void part(step_fn step, const std::uint8_t* bytes, std::uint64_t count,
                   std::uint8_t state[4]) {
    std::uint32_t crc = 0xFFFFFFFF;
    // Pieces that fit the step's size_t where it is 32 bits wide.
    constexpr std::uint64_t piece = std::uint64_t{1} << 30;
    while (count > 0) {
      const std::uint64_t n = count < piece ? count : piece;
      crc = step(crc, bytes, static_cast<std::size_t>(n));
      bytes += n;
      count -= n;
    }
    crc = ~crc;
    state[0] = static_cast<std::uint8_t>(crc >> 24);
    state[1] = static_cast<std::uint8_t>(crc >> 16);
    state[2] = static_cast<std::uint8_t>(crc >> 8);
    state[3] = static_cast<std::uint8_t>(crc);
  }

  // `reg` is the context's register (not yet complemented) after the bytes
  // before the parts; it ends as the register after them.
  static std::uint32_t join(std::uint32_t reg, const std::uint8_t* states, std::size_t stride,
                            std::uint32_t n, std::uint64_t part_bytes) {
    const std::uint32_t shift = x_to_the_bytes(part_bytes);
    std::uint32_t crc = ~reg;
    for (std::uint32_t i = 0; i < n; ++i, states += stride) {
      const std::uint32_t part_crc = std::uint32_t{states[0]} << 24 |
                                     std::uint32_t{states[1]} << 16 |
                                     std::uint32_t{states[2]} << 8 | std::uint32_t{states[3]};
      crc = modulo::multiply(crc, shift) ^ part_crc;
    }
    return ~crc;
  }
};

}  // namespace
