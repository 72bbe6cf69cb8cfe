// The BLAKE2s constants of RFC 7693.
#pragma once

#include "blake2_sigma.hpp"

#include <cstdint>

// Section 2.6: the same words as the SHA-256 initial hash value of
// FIPS 180-4 section 5.3.3.
alignas(16) inline constexpr std::uint32_t blake2s_iv[8] = {
    0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
    0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19,
};

// Section 2.7: the message word schedule of BLAKE2s's ten rounds, rows 0 to
// 9 of the table.
inline constexpr const std::uint8_t (&blake2s_sigma)[12][16] = blake2_sigma;
