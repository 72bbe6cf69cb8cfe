// The portable SHA-1 block step: FIPS 180-4 section 6.1.2 as written, with
// the whole 80-word message schedule (not the 16-word circular queue of the
// alternate method in section 6.1.3).
#include "sha1.hpp"

namespace {

inline std::uint32_t rotate_left(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// FIPS 180-4 section 4.1.1: Ch for steps 0-19, Parity for 20-39 and 60-79,
// Maj for 40-59, in forms with one operation fewer than written there:
//   Ch(x,y,z)  = (x & y) ^ (~x & z)          = z ^ (x & (y ^ z))
//   Maj(x,y,z) = (x & y) ^ (x & z) ^ (y & z) = (x & y) | (z & (x | y))
struct ch {
  static std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return z ^ (x & (y ^ z));
  }
};
struct parity {
  static std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
};
struct maj {
  static std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (z & (x | y));
  }
};

// One step of section 6.1.2, 3, with the working words passed in their
// roles: the new A goes into `e` and ROTL^30(B) into `b`, so that the next
// step takes (e, a, b, c, d) and no word is moved.
template <typename F>
inline void step(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d,
                 std::uint32_t& e, std::uint32_t k, std::uint32_t w) {
  e += rotate_left(a, 5) + F::f(b, c, d) + k + w;
  b = rotate_left(b, 30);
}

// Steps `first` to `first` + 19, five at a time, after which every word is
// back in its role.
template <typename F>
inline void twenty_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                         std::uint32_t& e, std::uint32_t k, const std::uint32_t* w) {
  for (int t = 0; t < 20; t += 5) {
    step<F>(a, b, c, d, e, k, w[t]);
    step<F>(e, a, b, c, d, k, w[t + 1]);
    step<F>(d, e, a, b, c, k, w[t + 2]);
    step<F>(c, d, e, a, b, k, w[t + 3]);
    step<F>(b, c, d, e, a, k, w[t + 4]);
  }
}

void compress(std::uint32_t hash[5], const std::uint8_t* block) {
  // Section 6.1.2, 1: the message schedule, all 80 words.
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    const std::uint8_t* p = block + 4 * t;
    w[t] = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
  }
  // W(t-3) comes from a register rather than from the store just made: left
  // to itself a compiler vectorises this loop two words wide, and each pair
  // then reloads half of the pair just stored, which costs more than the loop.
  std::uint32_t w3 = w[13], w2 = w[14], w1 = w[15];  // W(t-3), W(t-2), W(t-1)
  for (int t = 16; t < 80; ++t) {
    w[t] = rotate_left(w3 ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    w3 = w2;
    w2 = w1;
    w1 = w[t];
  }

  // Steps 2 to 4, with the constants K of section 4.2.1.
  std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
  twenty_steps<ch>(a, b, c, d, e, 0x5A827999, w);
  twenty_steps<parity>(a, b, c, d, e, 0x6ED9EBA1, w + 20);
  twenty_steps<maj>(a, b, c, d, e, 0x8F1BBCDC, w + 40);
  twenty_steps<parity>(a, b, c, d, e, 0xCA62C1D6, w + 60);

  hash[0] += a;
  hash[1] += b;
  hash[2] += c;
  hash[3] += d;
  hash[4] += e;
}

}  // namespace

void sha1_blocks_portable(std::uint32_t hash[5], const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) compress(hash, blocks);
}
