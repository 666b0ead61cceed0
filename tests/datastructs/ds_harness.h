// Calls the registered ds_ handlers the way the interpreter does and collects the errors
// they report.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "script/value.h"

namespace kv::test {

// One argument: a real, or a string given as text.
struct Arg {
  RValue v;
  Arg(double d) : v(d) {}
  Arg(int i) : v(double(i)) {}
  Arg(const char* s) : v(s) {}
  Arg(const std::string& s) : v(std::string_view(s)) {}
  Arg(const RValue& r) : v(r) {}
};

// Calls a registered function by name with exactly its declared argument count.
RValue Call(std::string_view name, std::initializer_list<Arg> args = {});
double CallReal(std::string_view name, std::initializer_list<Arg> args = {});
std::string CallText(std::string_view name, std::initializer_list<Arg> args = {});

// Messages reported since the last reset, in order.
const std::vector<std::string>& Errors();
void ClearErrors();

// Every test starts with no structures, the default precision and no errors.
class DsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

inline constexpr const char* kNoStructure = "Data structure with index does not exist.";
inline constexpr const char* kDamagedText = "Data structure text is damaged.";

}  // namespace kv::test
