// A fixture for the file functions: each test runs in a fresh temporary folder (the
// current folder), with its own registry database, and collects the errors it causes.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "script/value.h"

namespace kv::test {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Calls a registered function by name with the given arguments.
  RValue Call(const char* name, std::initializer_list<RValue> args = {});
  // Shorthands for argument values.
  static RValue S(const std::string& s) { return RValue(std::string_view(s)); }
  static RValue R(double x) { return RValue(x); }

  // Messages shown since the last call of TakeErrors (or the start).
  std::vector<std::string> TakeErrors();
  void ExpectNoErrors() { EXPECT_EQ(TakeErrors(), std::vector<std::string>{}); }
  void ExpectError(const std::string& message) {
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{message});
  }

  // Files in the test folder.
  void WriteFile(const std::string& name, const std::string& content);
  std::string ReadFile(const std::string& name);
  bool Exists(const std::string& name);

  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  std::string old_cwd_;
};

}  // namespace kv::test
