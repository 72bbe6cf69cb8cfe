// The BLAKE2b compression function F of RFC 7693 section 3.2, in plain C++.
#include "blake2b.hpp"
#include "blake2b_constants.hpp"

#include "blake2_portable.hpp"

void blake2b_compress_portable(std::uint64_t h[8], const std::uint8_t block[128],
                               const std::uint64_t t[2], bool last) {
  blake2_portable::compress<std::uint64_t, 12>(h, block, t, last, blake2b_iv);
}
