// The SHA-512 compression function of FIPS 180-4 section 6.4.2, in plain
// C++: the rounds of sha2_portable.hpp on 64-bit words.
#include "sha512.hpp"
#include "sha512_constants.hpp"
#include "sha2_portable.hpp"

#include <cstring>

namespace {

struct sha512_functions {
  using word = std::uint64_t;
  static constexpr const auto& k = sha512_round_constants;

  static word load(const std::uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One load and one byte swap; the loop below is vectorised badly instead.
    word x;
    std::memcpy(&x, p, sizeof x);
    return __builtin_bswap64(x);
#else
    word x = 0;
    for (int i = 0; i < 8; ++i) x = (x << 8) | p[i];
    return x;
#endif
  }

  // FIPS 180-4 section 4.1.3.
  static word Sigma0(word x) { return sha2_rotr(x, 28) ^ sha2_rotr(x, 34) ^ sha2_rotr(x, 39); }
  static word Sigma1(word x) { return sha2_rotr(x, 14) ^ sha2_rotr(x, 18) ^ sha2_rotr(x, 41); }
  static word sigma0(word x) { return sha2_rotr(x, 1) ^ sha2_rotr(x, 8) ^ (x >> 7); }
  static word sigma1(word x) { return sha2_rotr(x, 19) ^ sha2_rotr(x, 61) ^ (x >> 6); }
};

}  // namespace

void sha512_blocks_portable(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t count) {
  sha2_blocks<sha512_functions>(state, blocks, count);
}
