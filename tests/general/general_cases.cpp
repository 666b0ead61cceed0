/*
 * Registers the general functions through a global gtest environment before the tests run. Show
 * wraps an expression in show_debug_message and marks the case as one line. CheckCases runs each
 * case from a reset script state and compares its compile status, output and errors.
 */
#include "general_cases.h"

#include <gtest/gtest.h>

#include "script/functions_general.h"
#include "script_harness.h"

namespace kv::test {

namespace {

class GeneralEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { RegisterGeneralFunctions(); }
};

const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new GeneralEnvironment);

std::string Lines(const std::string& s) { return s.empty() ? s : s + "\n"; }

}  // namespace

Case Show(const std::string& expression, const std::string& output, const std::string& errors) {
  return Case{"show_debug_message(" + expression + ")", output, errors, true};
}

void CheckCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ResetScriptState();
    Outcome o = RunProgram(c.code);
    EXPECT_TRUE(o.compiled) << c.code << "\n" << o.errors;
    // Show cases always expect one line, so an empty expected output still means a single line
    // break; other cases go through Lines, where empty means nothing printed.
    EXPECT_EQ(o.output, c.one_line ? c.output + "\n" : Lines(c.output)) << c.code;
    EXPECT_EQ(o.errors, Lines(c.errors)) << c.code;
  }
}

}  // namespace kv::test
