// A fixture for tests that run over every method of the table, each beside
// a peer tool: skipped, with a message, where the build lacks the method's
// module or no peer of it is installed.
#pragma once

#include "methods.hpp"
#include "module.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

namespace test_support {

class method_with_peer_test : public testing::TestWithParam<method_row> {
 protected:
  void SetUp() override {
    if (!module_built(GetParam()))
      GTEST_SKIP() << module_file(GetParam().method) << " is not built";
    peer_ = installed_peer(GetParam());
    if (peer_ == nullptr) GTEST_SKIP() << "no peer of " << GetParam().method << " is installed";
  }
  const peer_tool* peer_ = nullptr;  // the first installed peer of the row
  scratch_dir dir_;
};

}  // namespace test_support
