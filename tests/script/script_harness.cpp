/*
 * Provides the in-process runner used by the script tests. A gtest global environment registers
 * built-in variables, the test functions trace, fail and vararg, constants and the error, debug
 * and fatal hooks once, before any test. RunProgram rebuilds the script table from the scripts
 * defined so far, compiles and runs one program, and gathers hook output into an Outcome through
 * g_current. ResetScriptState clears the shared globals between cases. TestWorld keeps instances
 * in insertion order and answers lookups by id or by object scope.
 */
#include "script_harness.h"

#include <gtest/gtest.h>

#include "script/errors.h"
#include "script/function_table.h"
#include "script/general_functions.h"
#include "script/settings.h"
#include "script/variables.h"

namespace kv::test {

namespace {

// Set only while RunProgram is running, so hook messages outside a run are dropped.
Outcome* g_current = nullptr;
std::string g_trace;
int g_fatal = 0;
int32_t g_fake_fps = 60;
int32_t g_fake_speed = 30;

bool CollectError(const std::string& message, bool fatal) {
  if (g_current) g_current->errors += message + "\n";
  // Returns true for non-fatal messages and false for fatal ones.
  return !fatal;
}

void CollectLine(const std::string& line) {
  if (g_current) g_current->output += line + "\n";
}

void OnFatal() { ++g_fatal; }

// trace(x): notes the call and returns x, so tests can see what was evaluated.
void FnTrace(CInstanceBase*, CInstanceBase*, int32_t, RValue& result, RValue* args) {
  // Strings are logged as they are and reals through RealToString, so trace(3) appends "3;" and
  // trace(0.5) appends "0.50;".
  g_trace += (args[0].IsString() ? args[0].String() : RealToString(args[0].Real())) + ";";
  result = args[0];
}

// fail(): reports an error the way built-in functions do and returns 0.
void FnFail(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue*) {
  ReportRuntimeError("Failing on purpose.", false);
}

// Stand-ins for built-in variables that a later part of the runner provides.
bool GetFps(CInstanceBase*, int32_t, RValue& r) {
  r.SetReal(g_fake_fps);
  return true;
}
bool GetSpeed(CInstanceBase*, int32_t, RValue& r) {
  r.SetReal(g_fake_speed);
  return true;
}
bool SetSpeed(CInstanceBase*, int32_t, const RValue& v) {
  // Rounds half to even before storing, so room_speed = 2.5 stores 2.
  g_fake_speed = int32_t(RoundHalfEven(v.Real()));
  return true;
}

class ScriptEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ScriptArguments::RegisterVariables();
    BuiltinVariableTable::Add("room_speed", GetSpeed, SetSpeed);
    BuiltinVariableTable::Add("fps", GetFps, nullptr);
    RegisterErrorVariables();
    RegisterScriptFunctions();
    AddFunction("trace", FnTrace, 1);
    AddFunction("fail", FnFail, 0);
    // Returns the number of arguments it was called with.
    AddFunction("vararg", [](CInstanceBase*, CInstanceBase*, int32_t argc, RValue& r, RValue*) {
      r.SetReal(argc);
    }, -1);
    ConstantTable::AddBuiltinConstants();
    SetErrorWindowHook(CollectError);
    SetDebugMessageHook(CollectLine);
    SetFatalErrorHook(OnFatal);
  }
};

// Registering during static initialization makes gtest run SetUp before the first test, and gtest
// takes ownership of the environment.
const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);

// Name and text pairs in definition order; each index becomes that script's id.
std::vector<std::pair<std::string, std::string>> g_scripts;

}  // namespace

void ResetScriptState() {
  GlobalVariables::Reset();
  ScriptTable::Clear();
  g_scripts.clear();
  GetScriptSettings() = ScriptSettings();
  ResetErrorReporting();
  ClearErrorState();
  SetInstanceWorld(nullptr);
  SetResourceNameLookup(nullptr);
  g_trace.clear();
  g_fatal = 0;
  // Only the speed is restored, because the fps value is never written.
  g_fake_speed = 30;
}

void DefineScript(const std::string& name, const std::string& text) {
  g_scripts.emplace_back(name, text);
}

Outcome RunProgram(const std::string& text, CInstanceBase* self) {
  Outcome o;
  g_current = &o;
  // Rebuilt on every run, so scripts defined since the last run are included and ids follow
  // definition order.
  ScriptTable::Clear();
  for (size_t i = 0; i < g_scripts.size(); ++i) {
    ScriptTable::Define(int32_t(i), g_scripts[i].first, g_scripts[i].second);
  }
  // When a script fails to compile, the program itself is not compiled, and compiled and ran both
  // stay false.
  if (!ScriptTable::CompileAll()) {
    g_current = nullptr;
    return o;
  }
  CCode code(text, CodeKind::kProgram);
  o.compiled = code.Compile();
  if (!o.compiled) {
    // Compile errors are recorded rather than shown, so they are copied here and then cleared so
    // the next run starts without them.
    o.errors = RecordedErrorText() + "\n";
    ClearErrorState();
  } else {
    CInstanceBase bare;
    // The same instance serves as both self and other.
    CInstanceBase* inst = self ? self : &bare;
    RValue result;
    o.ran = RunAndReport(inst, inst, &code, result);
  }
  g_current = nullptr;
  return o;
}

const std::string& TraceLog() { return g_trace; }
int FatalCount() { return g_fatal; }

CInstanceBase* TestWorld::Add(int32_t id, int32_t object) {
  list_.push_back(std::make_unique<CInstanceBase>());
  list_.back()->id = id;
  list_.back()->object_index = object;
  return list_.back().get();
}

CInstanceBase* TestWorld::FindById(int32_t id) {
  for (auto& i : list_) {
    if (i->id == id) return i.get();
  }
  return nullptr;
}

CInstanceBase* TestWorld::First(int32_t scope) {
  for (auto& i : list_) {
    // Scope -3 matches every object. Destroyed instances are skipped here but not in Collect or
    // FindById.
    if (!i->destroyed && (scope == -3 || i->object_index == scope)) return i.get();
  }
  return nullptr;
}

void TestWorld::Collect(int32_t scope, std::vector<CInstanceBase*>& out) {
  for (auto& i : list_) {
    if (scope == -3 || i->object_index == scope) out.push_back(i.get());
  }
}

}  // namespace kv::test
