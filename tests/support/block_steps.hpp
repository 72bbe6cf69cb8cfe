// Block steps a method registers for the tests that run over all of them
// (support/block_step_tests.cpp): each step gives every known answer of the
// methods that run on it, and each accelerated step gives the portable
// step's digests on random messages cut into random pieces. A method with
// accelerated steps registers them in its white-box test, once, from the
// list the build writes of them (modules/common/step_list.hpp), with the
// pointer its routines call through:
//
//   const bool registered = test_support::register_block_steps(
//       test_support::block_steps_of("sha256", sha256_block_step, sha256_blocks_portable,
//                                    sha256_block_steps,
//                                    {{"sha224", sha224_digest}, {"sha256", sha256_digest}}));
//
// and adds support/block_step_tests.cpp to that test's sources. The steps
// come in the order the method prefers them, the portable one first: the
// last usable one must be the one chosen at load, unless the family names
// another in `chosen`.
#pragma once

#include "step_list.hpp"
#include "vectors.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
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

// The steps of a method whose routines call through `pointer`: `portable`,
// then each step of `steps` that this build has, usable where this
// processor runs it.
template <typename Step, std::size_t N>
block_step_family block_steps_of(std::string name, Step& pointer, std::type_identity_t<Step> portable,
                                 const std::array<hashrun_cpu::block_step<Step>, N>& steps,
                                 std::vector<step_user> users) {
  block_step_family family{std::move(name), {}, std::move(users)};
  const auto add = [&](const char* step_name, Step step, bool usable) {
    family.steps.push_back({step_name, usable, [&pointer, step] { pointer = step; },
                            [&pointer, step] { return pointer == step; }});
  };
  add("portable", portable, true);
  for (const auto& s : steps) add(s.name, s.step, s.usable(hashrun_cpu::cpu()));
  return family;
}

// Each step of `steps` that this processor runs, from the least preferred
// to the most.
template <typename Step, std::size_t N>
std::vector<Step> usable_steps(const std::array<hashrun_cpu::block_step<Step>, N>& steps) {
  std::vector<Step> usable;
  for (const auto& s : steps)
    if (s.usable(hashrun_cpu::cpu())) usable.push_back(s.step);
  return usable;
}

// Whether this build has the step `name` of `steps` and this processor runs it.
template <typename Step, std::size_t N>
bool step_usable(const std::array<hashrun_cpu::block_step<Step>, N>& steps, std::string_view name) {
  const auto* step = hashrun_cpu::find_step(steps, name);
  return step != nullptr && step->usable(hashrun_cpu::cpu());
}

// Adds a family to those the tests run over; true, for a static initialiser.
bool register_block_steps(block_step_family family);
const std::vector<block_step_family>& registered_block_steps();

}  // namespace test_support
