// The BLAKE2s compression step for x86 processors with AVX: the rounds of
// the SSE4.1 step in the VEX encoding, whose three-operand forms need no
// register copies before the shifts and shuffles. This file alone is
// compiled with -mavx; it runs only where the processor reports AVX and the
// operating system saves its state (its NEEDS in CMakeLists.txt).
#include "blake2s_vector_rounds.hpp"

void blake2s_compress_avx(std::uint32_t h[8], const std::uint8_t block[64],
                          const std::uint32_t t[2], bool last) {
  blake2s_compress_vector(h, block, t, last);
}
