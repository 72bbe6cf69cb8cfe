// The BLAKE2b constants of RFC 7693.
#pragma once

#include "blake2_sigma.hpp"

#include <cstdint>

// Section 2.6: the same words as the SHA-512 initial hash value of
// FIPS 180-4 section 5.3.5.
alignas(32) inline constexpr std::uint64_t blake2b_iv[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// Section 2.7: the message word schedule; rounds 10 and 11 use rows 0 and 1
// again.
inline constexpr const std::uint8_t (&blake2b_sigma)[12][16] = blake2_sigma;
