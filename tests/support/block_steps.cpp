/*
 * Keeps one process-wide list that registrations append to and the tests read.
 */
#include "block_steps.hpp"

namespace test_support {

namespace {

std::vector<block_step_family>& families() {
  // Built on first use, so static initialisers in other source files can register in any order.
  static std::vector<block_step_family> registered;
  return registered;
}

}  // namespace

bool register_block_steps(block_step_family family) {
  families().push_back(std::move(family));
  return true;
}

const std::vector<block_step_family>& registered_block_steps() { return families(); }

}  // namespace test_support
