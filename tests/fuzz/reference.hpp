// The reference digest a fuzz target checks its module against, linked in
// from one of the reference_*.cpp files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_reference {

inline constexpr std::size_t max_digest_bytes = 64;

// Who computes the reference, for the mismatch report.
extern const char* const name;

// Readies the reference once; null on success, else what is missing.
const char* start();

// The digest of `size` bytes into `out`; its length in bytes, 0 on failure.
std::size_t digest(const std::uint8_t* message, std::size_t size, unsigned char* out);

}  // namespace fuzz_reference
