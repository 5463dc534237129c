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
#include <system_error>
#include <utility>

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

// A fresh directory under /tmp, removed with the object.
class temp_dir {
 public:
  explicit temp_dir(const std::string& prefix = "corvane") {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~temp_dir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The directory as the engine names directories: ending with "/".
  std::string dir() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// A test with a fresh directory of its own, `dir_`, made before each test
// and removed after it.  `at` names a file in it.
class temp_dir_test : public ::testing::Test {
 protected:
  explicit temp_dir_test(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override { dir_ = make_test_dir(prefix_); }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string at(const std::string& rel) const { return (dir_ / rel).string(); }

  std::filesystem::path dir_;

 private:
  std::string prefix_;
};

}  // namespace corvane::testing
