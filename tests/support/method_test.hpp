// The fixture of tests that run over every method of the table: skipped,
// with a message, where the build lacks the method's module.
#pragma once

#include "methods.hpp"
#include "module.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace test_support {

// Each case with an oracle for the expected digest: the method's first
// installed peer tool or, for a method that has none, the module itself,
// loaded in this process and fed in pieces of another size than hashrun's
// blocks, so that a fault of hashrun's reading still shows.
class method_with_oracle_test : public testing::TestWithParam<method_row> {
 protected:
  void SetUp() override {
    if (!module_built(GetParam()))
      GTEST_SKIP() << module_file(GetParam().method) << " is not built";
    peer_ = installed_peer(GetParam());
  }

  // The digest of the file at `path`, in lower case; empty where the oracle
  // failed, which oracle_name() then names.
  std::string expected_digest(const std::string& path) const {
    if (peer_ != nullptr) return run_peer(*peer_, path, GetParam().digest_bytes);
    const loaded_module module(module_file(GetParam().method));
    std::string digest = module.digest_file(path, (std::size_t{1} << 20) + 13);
    for (auto& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return digest;
  }
  std::string oracle_name() const {
    return peer_ != nullptr ? peer_->label : module_file(GetParam().method) + " in process";
  }

  const peer_tool* peer_ = nullptr;  // the first installed peer of the row, if any
  scratch_dir dir_;
};

}  // namespace test_support
