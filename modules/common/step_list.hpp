// A method's accelerated block steps as one list, written by the build from
// each step's declaration (cmake/method_core.cmake), and the choice among
// them. The module's choice at load and the white-box tests read the same
// list, so a step this build has can be neither missed nor chosen under
// another's test.
#pragma once

#include "cpu_features.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace hashrun_cpu {

template <typename Step>
struct block_step {
  const char* name;  // "shani", "avx2", ...: the lower-case name it is declared by
  Step step;
  // Whether a processor with these features runs the step.
  bool (*usable)(const features& f);
};

// The step for a processor with features `f`: the last entry of `steps`
// (listed from the least preferred to the most) that it can run, or
// `portable` where it can run none.
template <typename Step, std::size_t N>
constexpr Step preferred_step(const std::array<block_step<Step>, N>& steps, const features& f,
                              Step portable) {
  Step chosen = portable;
  for (const auto& s : steps)
    if (s.usable(f)) chosen = s.step;
  return chosen;
}

// The entry named `name`, or nullptr where this build left that step out.
template <typename Step, std::size_t N>
constexpr const block_step<Step>* find_step(const std::array<block_step<Step>, N>& steps,
                                            std::string_view name) {
  for (const auto& s : steps)
    if (name == s.name) return &s;
  return nullptr;
}

// The name of the entry of `steps` that `chosen` is, or "portable" for none.
template <typename Step, std::size_t N>
constexpr const char* step_name(const std::array<block_step<Step>, N>& steps, const Step& chosen) {
  for (const auto& s : steps)
    if (s.step == chosen) return s.name;
  return "portable";
}

}  // namespace hashrun_cpu
