/*
 * Wires the data-structure handlers into a test binary and lets tests call them by name. A global
 * gtest environment registers the script and data-structure functions once and installs a hook
 * that appends every reported message to a vector. `Call` looks a handler up in the function
 * table, copies the arguments into a fixed slot array and invokes it with two null pointers.
 * `DsTest` resets the structures, the script settings and the error state before each test, so no
 * test sees another's leftovers.
 */
#include "ds_harness.h"

#include "datastructs/ds_functions.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/general_functions.h"
#include "script/settings.h"

namespace kv::test {

namespace {

std::vector<std::string> g_errors;

// Records every message, fatal or not, so tests can compare the full list.
bool CollectError(const std::string& message, bool fatal) {
  g_errors.push_back(message);
  return !fatal;
}

class DsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RegisterScriptFunctions();
    RegisterDataStructureFunctions();
    SetErrorWindowHook(CollectError);
  }
};

// Initialising this namespace-scope constant registers the environment during static
// initialisation, before any test runs.
const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new DsEnvironment);

}  // namespace

RValue Call(std::string_view name, std::initializer_list<Arg> args) {
  int32_t id = FunctionTable::Find(name);
  if (id < 0) {
    ADD_FAILURE() << "no function " << name;
    return RValue();
  }
  const BuiltinFunction& f = FunctionTable::Get(id);
  // A wrong argument count is only recorded as a failure; the call still goes ahead with the
  // arguments given.
  EXPECT_EQ(f.argc, int32_t(args.size())) << name;
  RValue slots[kMaxArguments];
  int32_t n = 0;
  for (const Arg& a : args) slots[n++] = a.v;
  RValue result;
  f.handler(nullptr, nullptr, n, result, slots);
  return result;
}

double CallReal(std::string_view name, std::initializer_list<Arg> args) {
  RValue r = Call(name, args);
  EXPECT_TRUE(r.IsReal()) << name;
  return r.Real();
}

std::string CallText(std::string_view name, std::initializer_list<Arg> args) {
  RValue r = Call(name, args);
  EXPECT_TRUE(r.IsString()) << name;
  return r.String();
}

const std::vector<std::string>& Errors() { return g_errors; }
void ClearErrors() { g_errors.clear(); }

void DsTest::SetUp() {
  // Structures go first, then settings such as the precision, then the error state.
  DestroyAllDataStructures();
  GetScriptSettings() = ScriptSettings();
  ResetErrorReporting();
  g_errors.clear();
}

void DsTest::TearDown() { DestroyAllDataStructures(); }

}  // namespace kv::test
