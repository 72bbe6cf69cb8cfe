// The RIPEMD-160 compression step in plain C++.
#include "ripemd160_rounds.hpp"

void ripemd160_blocks_portable(std::uint32_t h[5], const std::uint8_t* blocks, std::size_t count) {
  ripemd160_blocks_body(h, blocks, count);
}
