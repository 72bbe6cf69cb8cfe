// Block steps a method registers for the tests that run over all of them
// (support/block_step_tests.cpp): each step gives every known answer of the
// methods that run on it, and each accelerated step gives the portable
// step's digests on random messages cut into random pieces. A method with
// more than one form of its block step registers them in its white-box
// test, once, with the pointer its routines call through:
//
//   const bool registered = test_support::register_block_steps(
//       test_support::block_steps_of("sha256", sha256_block_step,
//                                    {{"portable", sha256_blocks_portable, true},
//                                     {"shani", sha256_blocks_shani, sha256_shani_usable()}},
//                                    {{"sha224", sha224_digest}, {"sha256", sha256_digest}}));
//
// and adds support/block_step_tests.cpp to that test's sources. The steps
// come in the order the method prefers them, the portable one first: the
// last usable one must be the one chosen at load, unless the family names
// another in `chosen`.
#pragma once

#include "vectors.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace test_support {

// A method's own routines over a whole message, given in pieces of `piece`
// bytes (in one call when 0), through whichever step is selected: the digest
// in upper-case hexadecimal.
using digest_routine = std::function<std::string(const bytes& message, std::size_t piece)>;

// A method that runs on the step, by its name in the method table (which
// names its known-answer files).
struct step_user {
  std::string method;
  digest_routine digest;
};

struct block_step {
  std::string name;               // "portable", "shani", "avx2", ...
  bool usable;                    // this processor and build can run it
  std::function<void()> select;   // points the method's step at it
  std::function<bool()> selected;  // whether the method's step is it now
};

struct block_step_family {
  std::string name;               // the method whose step it is, e.g. "sha256"
  std::vector<block_step> steps;  // the portable step first
  std::vector<step_user> users;
  // Where the method's choice passes over a usable step on this processor
  // (a model on which a narrower step is the faster), the step it picks;
  // empty when it picks the last usable one.
  std::string chosen = {};
};

template <typename Step>
struct named_step {
  const char* name;
  Step step;
  bool usable;
};

// The steps of a method whose routines call through `pointer`.
template <typename Step>
block_step_family block_steps_of(std::string name, Step& pointer,
                                 std::vector<named_step<std::type_identity_t<Step>>> steps,
                                 std::vector<step_user> users) {
  block_step_family family{std::move(name), {}, std::move(users)};
  for (const auto& s : steps) {
    const Step step = s.step;
    family.steps.push_back({s.name, s.usable, [&pointer, step] { pointer = step; },
                            [&pointer, step] { return pointer == step; }});
  }
  return family;
}

// Adds a family to those the tests run over; true, for a static initialiser.
bool register_block_steps(block_step_family family);
const std::vector<block_step_family>& registered_block_steps();

}  // namespace test_support
