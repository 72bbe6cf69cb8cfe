// Whirlpool (ISO/IEC 10118-3): the tables of the round function, made at
// compile time from the mini-boxes and the diffusion matrix, the block
// step, and the message side.
//
// The round function rho[k] = sigma[k] . theta . pi . gamma takes each byte
// through the S-box (gamma), turns column j down by j rows (pi) and
// multiplies each row by the circulant matrix C (theta). A row of the
// result is therefore the XOR of eight table words, one for each column j,
// looked up by the byte in column j of the row j above: table j holds, for
// every byte x, S[x] times row j of C, the eight products of one row.
#include "whirlpool.hpp"

#include <array>
#include <cstring>
#include <utility>

namespace {

// The mini-boxes E and R of the S-box's construction (the Whirlpool paper,
// section 6.2, the final version's S-box). E^-1 is E's inverse.
constexpr std::uint8_t mini_e[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3,
                                     0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
constexpr std::uint8_t mini_r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF,
                                     0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};

constexpr std::array<std::uint8_t, 256> make_sbox() {
  std::uint8_t e_inverse[16] = {};
  for (std::uint8_t i = 0; i < 16; ++i) e_inverse[mini_e[i]] = i;
  std::array<std::uint8_t, 256> s{};
  for (unsigned u = 0; u < 256; ++u) {
    const std::uint8_t high = mini_e[u >> 4], low = e_inverse[u & 0xF];
    const std::uint8_t r = mini_r[high ^ low];
    s[u] = static_cast<std::uint8_t>(mini_e[high ^ r] << 4 | e_inverse[low ^ r]);
  }
  return s;
}

constexpr std::array<std::uint8_t, 256> sbox = make_sbox();
static_assert(sbox[0x00] == 0x18 && sbox[0x01] == 0x23 && sbox[0xFF] == 0x86);

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
constexpr std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
  unsigned product = 0, x = a;
  for (; b != 0; b >>= 1, x <<= 1) {
    if (x & 0x100) x ^= 0x11D;
    if (b & 1) product ^= x;
  }
  return static_cast<std::uint8_t>(product);
}

// The first row of the circulant matrix C = cir(1, 1, 4, 1, 8, 5, 2, 9);
// row j is it turned right by j, so C[j][k] = circulant[(k - j) mod 8].
constexpr std::uint8_t circulant[8] = {1, 1, 4, 1, 8, 5, 2, 9};

using tables = std::array<std::array<std::uint64_t, 256>, 8>;

constexpr tables make_tables() {
  tables t{};
  for (unsigned j = 0; j < 8; ++j)
    for (unsigned x = 0; x < 256; ++x) {
      std::uint64_t word = 0;
      for (unsigned k = 0; k < 8; ++k)
        word = word << 8 | gf_multiply(sbox[x], circulant[(k + 8 - j) % 8]);
      t[j][x] = word;
    }
  return t;
}

constexpr tables table = make_tables();

// The round constants c^r, r = 1 .. 10: row 0 is S[8(r - 1)] .. S[8r - 1],
// the other rows are zero.
constexpr std::array<std::uint64_t, 10> make_round_constants() {
  std::array<std::uint64_t, 10> c{};
  for (unsigned r = 0; r < 10; ++r)
    for (unsigned j = 0; j < 8; ++j) c[r] = c[r] << 8 | sbox[8 * r + j];
  return c;
}

constexpr std::array<std::uint64_t, 10> round_constants = make_round_constants();

inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = x << 8 | p[i];
  return x;
}

inline unsigned column(std::uint64_t row, unsigned j) {
  return static_cast<unsigned>(row >> (56 - 8 * j)) & 0xFF;
}

// theta . pi . gamma of the rows `in`, the result's row i XORed with
// add(i): row i takes column j from row i - j. Every index is a
// compile-time constant, so the rows stay in registers.
template <std::size_t i, std::size_t... j>
[[gnu::always_inline]] inline std::uint64_t round_row(const std::uint64_t (&in)[8],
                                                      std::index_sequence<j...>) {
  return (table[j][column(in[(i + 8 - j) % 8], j)] ^ ...);
}

template <typename Add, std::size_t... i>
[[gnu::always_inline]] inline void round_rows(const std::uint64_t (&in)[8], std::uint64_t (&out)[8],
                                              Add add, std::index_sequence<i...>) {
  ((out[i] = round_row<i>(in, std::make_index_sequence<8>{}) ^ add(i)), ...);
}

}  // namespace

[[gnu::flatten]] void whirlpool_blocks(std::uint64_t h[8], const std::uint8_t* blocks,
                                       std::size_t count) {
  constexpr auto rows = std::make_index_sequence<8>{};
  for (; count != 0; --count, blocks += 64) {
    std::uint64_t m[8], key[8], state[8];
    for (unsigned i = 0; i < 8; ++i) {
      m[i] = load_be64(blocks + 8 * i);
      key[i] = h[i];
      state[i] = m[i] ^ key[i];  // sigma[K^0]
    }
    for (unsigned r = 0; r < 10; ++r) {
      // K^r = rho[c^r](K^(r-1)), then the state's round under K^r.
      std::uint64_t next_key[8], next_state[8];
      const std::uint64_t constant = round_constants[r];
      round_rows(key, next_key, [&](std::size_t i) { return i == 0 ? constant : 0; }, rows);
      round_rows(state, next_state, [&](std::size_t i) { return next_key[i]; }, rows);
      std::memcpy(key, next_key, sizeof key);
      std::memcpy(state, next_state, sizeof state);
    }
    // Miyaguchi-Preneel: H_i = W[H_(i-1)](m_i) XOR H_(i-1) XOR m_i.
    for (unsigned i = 0; i < 8; ++i) h[i] ^= state[i] ^ m[i];
  }
}

void whirlpool_init(whirlpool_ctx* ctx) { std::memset(static_cast<void*>(ctx), 0, sizeof *ctx); }

void whirlpool_update(whirlpool_ctx* ctx, const void* in, std::size_t length) {
  if (length == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  std::size_t index = static_cast<std::size_t>(ctx->count % 64);
  ctx->count += length;
  if (index != 0) {
    const std::size_t n = length < 64 - index ? length : 64 - index;
    std::memcpy(ctx->block + index, bytes, n);
    if (index + n < 64) return;
    whirlpool_blocks(ctx->h, ctx->block, 1);
    bytes += n;
    length -= n;
  }
  if (length >= 64) {
    whirlpool_blocks(ctx->h, bytes, length / 64);
    bytes += length & ~std::size_t{63};
    length %= 64;
  }
  std::memcpy(ctx->block, bytes, length);
}

void whirlpool_final(whirlpool_ctx* ctx, std::uint8_t digest[64]) {
  // The padding: a 1 bit, zeros up to 32 bytes before a block's end, then
  // the message length in bits as a 256-bit number, most significant byte
  // first. A count of bytes mod 2^64 gives the bits mod 2^67.
  std::size_t index = static_cast<std::size_t>(ctx->count % 64);
  ctx->block[index++] = 0x80;
  if (index > 32) {
    std::memset(ctx->block + index, 0, 64 - index);
    whirlpool_blocks(ctx->h, ctx->block, 1);
    index = 0;
  }
  std::memset(ctx->block + index, 0, 64 - index);
  const std::uint64_t low_bits = ctx->count << 3, high_bits = ctx->count >> 61;
  for (int i = 0; i < 8; ++i) {
    ctx->block[48 + i] = static_cast<std::uint8_t>(high_bits >> (56 - 8 * i));
    ctx->block[56 + i] = static_cast<std::uint8_t>(low_bits >> (56 - 8 * i));
  }
  whirlpool_blocks(ctx->h, ctx->block, 1);
  for (int i = 0; i < 64; ++i) digest[i] = static_cast<std::uint8_t>(ctx->h[i / 8] >> (56 - 8 * (i % 8)));
  std::memset(static_cast<void*>(ctx), 0, sizeof *ctx);
}
