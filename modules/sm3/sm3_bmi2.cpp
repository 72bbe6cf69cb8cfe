// The SM3 compression step for x86 processors with BMI1 and BMI2: the same
// rounds, compiled with -mbmi -mbmi2 alone, so that the rotations become
// RORX, which leaves its source in place and needs no register copy, and
// the choice function uses ANDN. The round is limited by how many
// instructions the processor can issue, so the copies saved count. It runs
// only where the processor reports both (its NEEDS in CMakeLists.txt).
#include "sm3_rounds.hpp"

void sm3_blocks_bmi2(std::uint32_t h[8], const std::uint8_t* blocks, std::size_t count) {
  sm3_blocks_body(h, blocks, count);
}
