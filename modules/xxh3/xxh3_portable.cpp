// The accumulate and scramble steps of XXH3's long-input path (the xxHash
// algorithm document, "Process stripes in the block" and "Scramble
// accumulators"), in plain C++.
#include "xxh3.hpp"
#include "byte_order.hpp"
#include "xxh3_constants.hpp"

void xxh3_accumulate_portable(std::uint64_t acc[8], const std::uint8_t* stripes,
                              const std::uint8_t* secret, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    const std::uint8_t* stripe = stripes + n * xxh3_stripe_size;
    const std::uint8_t* key = secret + 8 * n;
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t lane = load_le64(stripe + 8 * i);
      const std::uint64_t value = lane ^ load_le64(key + 8 * i);
      // Each lane is also added, unmixed, to its neighbour, so that a
      // product of zero loses nothing of the input.
      acc[i ^ 1] += lane;
      acc[i] += (value & 0xFFFFFFFF) * (value >> 32);
    }
  }
}

void xxh3_scramble_portable(std::uint64_t acc[8], const std::uint8_t* secret) {
  for (int i = 0; i < 8; ++i) {
    std::uint64_t a = acc[i];
    a ^= a >> 47;
    a ^= load_le64(secret + 8 * i);
    acc[i] = a * xxh_prime32_1;
  }
}
