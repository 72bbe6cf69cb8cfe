// The BLAKE2s compression step for x86 processors with SSE4.1 (PSHUFB for
// the byte rotations, PINSRD for the message words). This file alone is
// compiled with -msse4.1; it runs only where the processor reports SSE4.1
// (its NEEDS in CMakeLists.txt).
#include "blake2s_vector_rounds.hpp"

void blake2s_compress_sse41(std::uint32_t h[8], const std::uint8_t block[64],
                            const std::uint32_t t[2], bool last) {
  blake2s_compress_vector(h, block, t, last);
}
