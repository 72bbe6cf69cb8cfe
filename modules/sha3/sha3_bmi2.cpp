// The SHA-3 block step for x86 processors with BMI1 and BMI2. This file
// alone is compiled with -mbmi -mbmi2 and runs only where the processor
// reports both (its NEEDS in CMakeLists.txt): chi's and-not becomes one ANDN and
// each rho or theta rotation one RORX, neither of which overwrites its
// source, so a round needs no register copies for them.
#include "sha3.hpp"
#include "sha3_keccak.hpp"

void sha3_blocks_bmi2(std::uint64_t state[25], const std::uint8_t* blocks, std::size_t count,
                      std::size_t rate) {
  keccak_absorb_blocks(state, blocks, count, rate);
}
