// The SHA-256 compression function of FIPS 180-4 section 6.2.2, in plain
// C++: the rounds of sha2_portable.hpp on 32-bit words.
#include "sha256.hpp"
#include "sha256_constants.hpp"
#include "sha2_portable.hpp"

namespace {

struct sha256_functions {
  using word = std::uint32_t;
  static constexpr const auto& k = sha256_round_constants;

  static word load(const std::uint8_t* p) {
    return (word{p[0]} << 24) | (word{p[1]} << 16) | (word{p[2]} << 8) | word{p[3]};
  }

  // FIPS 180-4 section 4.1.2.
  static word Sigma0(word x) { return sha2_rotr(x, 2) ^ sha2_rotr(x, 13) ^ sha2_rotr(x, 22); }
  static word Sigma1(word x) { return sha2_rotr(x, 6) ^ sha2_rotr(x, 11) ^ sha2_rotr(x, 25); }
  static word sigma0(word x) { return sha2_rotr(x, 7) ^ sha2_rotr(x, 18) ^ (x >> 3); }
  static word sigma1(word x) { return sha2_rotr(x, 17) ^ sha2_rotr(x, 19) ^ (x >> 10); }
};

}  // namespace

void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  sha2_blocks<sha256_functions>(state, blocks, count);
}
