// The SM3 compression step in plain C++.
#include "sm3_rounds.hpp"

void sm3_blocks_portable(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count) {
  sm3_blocks_body(h, blocks, count);
}
