// XXH3-64 and XXH3-128 of the xxHash algorithm document (its XXH3 sections), with
// seed 0 and the default secret, over a message taken in pieces.
//
// The caller owns the context; nothing is kept outside it and nothing is
// allocated. xxh3_init starts a message; xxh3_update takes it in pieces of
// any size; xxh3_64_final and xxh3_128_final write the digest of the message
// so far in canonical form (the value most significant byte first; for
// XXH3-128 the high half, then the low half) and leave the context as it
// was, so that either final step may run, and the message go on, afterwards.
// A zero-filled context (never started) is no XXH3 state: it takes bytes and
// gives a digest without fault, but not the digest of any message.
//
// XXH3 hashes messages of up to 240 bytes by short paths that read the
// whole message at once, and longer ones in 64-byte stripes, sixteen to a
// 1024-byte block, the last stripe being the message's last 64 bytes. So
// the context holds up to 256 bytes not yet taken into the accumulators:
// all of a message that has not passed 240 bytes, and otherwise the bytes
// after the last stripe accumulated, with that stripe itself kept in front of
// them. A stripe is accumulated only once a later byte shows that it is not
// the last one.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t xxh3_stripe_size = 64;
inline constexpr std::size_t xxh3_stripes_per_block = 16;  // of the 192-byte default secret
inline constexpr std::size_t xxh3_held_size = 256;

struct xxh3_ctx {
  alignas(64) std::uint64_t acc[8];  // the eight accumulators of the long-input path
  // held[0..64) is the last stripe accumulated; held[64..64 + held_count)
  // the bytes after it.
  alignas(64) std::uint8_t held[xxh3_stripe_size + xxh3_held_size];
  std::uint64_t total;             // message bytes taken, modulo 2^64
  std::uint32_t held_count;        // 0..256
  std::uint32_t stripes_in_block;  // stripes accumulated into the current block, 0..15
};

void xxh3_init(xxh3_ctx* ctx);
void xxh3_update(xxh3_ctx* ctx, const void* in, std::size_t inlen);
void xxh3_64_final(const xxh3_ctx* ctx, unsigned char digest[8]);
void xxh3_128_final(const xxh3_ctx* ctx, unsigned char digest[16]);

// The long-input step, in two parts. accumulate runs the accumulation step
// on `count` consecutive stripes, stripe n with the secret from
// `secret + 8 * n`; scramble scrambles the accumulators with the 64 secret
// bytes at `secret`.
using xxh3_accumulate_fn = void (*)(std::uint64_t acc[8], const std::uint8_t* stripes,
                                    const std::uint8_t* secret, std::size_t count);
using xxh3_scramble_fn = void (*)(std::uint64_t acc[8], const std::uint8_t* secret);

struct xxh3_stripe_steps {
  xxh3_accumulate_fn accumulate;
  xxh3_scramble_fn scramble;
  bool operator==(const xxh3_stripe_steps&) const = default;
};

// Portable form, and the forms for x86 processors with SSE2 and with AVX2
// (present where the build has them, HASHRUN_XXH3_HAVE_SSE2 and
// HASHRUN_XXH3_HAVE_AVX2; callable only where the processor has them).
void xxh3_accumulate_portable(std::uint64_t acc[8], const std::uint8_t* stripes,
                              const std::uint8_t* secret, std::size_t count);
void xxh3_scramble_portable(std::uint64_t acc[8], const std::uint8_t* secret);
#if defined(HASHRUN_XXH3_HAVE_SSE2)
void xxh3_accumulate_sse2(std::uint64_t acc[8], const std::uint8_t* stripes,
                          const std::uint8_t* secret, std::size_t count);
void xxh3_scramble_sse2(std::uint64_t acc[8], const std::uint8_t* secret);
#endif
#if defined(HASHRUN_XXH3_HAVE_AVX2)
void xxh3_accumulate_avx2(std::uint64_t acc[8], const std::uint8_t* stripes,
                          const std::uint8_t* secret, std::size_t count);
void xxh3_scramble_avx2(std::uint64_t acc[8], const std::uint8_t* secret);
#endif
// The forms for x86 processors with AVX-512F (HASHRUN_XXH3_HAVE_AVX512;
// callable only where the processor has it and its OS saves the ZMM state).
#if defined(HASHRUN_XXH3_HAVE_AVX512)
void xxh3_accumulate_avx512(std::uint64_t acc[8], const std::uint8_t* stripes,
                            const std::uint8_t* secret, std::size_t count);
void xxh3_scramble_avx512(std::uint64_t acc[8], const std::uint8_t* secret);
#endif

inline constexpr xxh3_stripe_steps xxh3_steps_portable = {xxh3_accumulate_portable,
                                                          xxh3_scramble_portable};

// The steps that xxh3_update and the final steps run: chosen once, when the
// module is loaded, from what the processor offers. Tests may point them at
// others.
extern xxh3_stripe_steps xxh3_stripe_step;
