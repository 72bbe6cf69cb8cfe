// The BLAKE2s compression step for x86 processors with AVX-512F and
// AVX-512VL: the rounds of the SSE4.1 and AVX steps with the rotations done
// by VPRORD on the 128-bit registers. This file alone is compiled with
// -mavx512f -mavx512vl; it runs only where the processor reports both and
// the operating system saves the opmask and ZMM state (its NEEDS in
// CMakeLists.txt).
#include "blake2s_vector_rounds.hpp"

void blake2s_compress_avx512vl(std::uint32_t h[8], const std::uint8_t block[64],
                               const std::uint32_t t[2], bool last) {
  blake2s_compress_vector(h, block, t, last);
}
