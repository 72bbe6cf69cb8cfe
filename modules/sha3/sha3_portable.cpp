// The SHA-3 block step in plain C++, for every processor.
#include "sha3.hpp"
#include "sha3_keccak.hpp"

void sha3_blocks_portable(std::uint64_t state[25], const std::uint8_t* blocks, std::size_t count,
                          std::size_t rate) {
  keccak_absorb_blocks(state, blocks, count, rate);
}
