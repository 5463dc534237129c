// A fresh temporary directory for one test.
//
// Tests of several build trees and worktrees run at the same time on one
// machine, so a directory named after the test alone would be shared by
// two runs of it.  mkdtemp gives each run a directory of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace corvane::testing {

// Creates and returns an empty directory under the system's temporary
// directory whose name begins with prefix and the running test's name.
inline std::filesystem::path make_test_dir(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string pattern = (std::filesystem::temp_directory_path() /
                         ("corvane-" + prefix + "-" + (info ? info->name() : "none") + "-XXXXXX"))
                            .string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return std::filesystem::temp_directory_path();
  }
  return pattern;
}

}  // namespace corvane::testing
