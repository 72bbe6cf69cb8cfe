// The BLAKE2s compression function F of RFC 7693 section 3.2, in plain C++.
#include "blake2s.hpp"
#include "blake2s_constants.hpp"

#include "blake2_portable.hpp"

void blake2s_compress_portable(std::uint32_t h[8], const std::uint8_t block[64],
                               const std::uint32_t t[2], bool last) {
  blake2_portable::compress<std::uint32_t, 10>(h, block, t, last, blake2s_iv);
}
