// The RIPEMD-160 compression step for x86 processors with BMI1: the same
// steps, compiled with -mbmi alone, so that ANDN takes f3 and f5 in one
// instruction fewer each (see ripemd160_rounds.hpp); the steps are bound by
// the instructions issued beside the two chains. It runs only where the
// processor reports BMI1 (its NEEDS in CMakeLists.txt).
#include "ripemd160_rounds.hpp"

void ripemd160_blocks_bmi1(std::uint32_t h[5], const std::uint8_t* blocks, std::size_t count) {
  ripemd160_blocks_body(h, blocks, count);
}
