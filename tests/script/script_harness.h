// Runs code texts in-process and collects what they print and report.
#pragma once

#include <string>
#include <vector>

#include "script/code.h"
#include "script/instance_base.h"

namespace kv::test {

struct Outcome {
  bool compiled = false;
  bool ran = false;
  std::string output;  // show_debug_message lines, each followed by "\n"
  std::string errors;  // shown messages, each followed by "\n"
};

// Fresh global state for one case: globals, scripts, settings, error reporting.
void ResetScriptState();
// Compiles `text` as a program and runs it (RunAndReport) with `self` as self and other
// (a bare instance when null). A compile error lands in `errors` as recorded.
Outcome RunProgram(const std::string& text, CInstanceBase* self = nullptr);
// Defines a script for the next runs (compiled by RunProgram).
void DefineScript(const std::string& name, const std::string& text);
// Calls made to trace(x) since the last reset, as "x;" per call.
const std::string& TraceLog();
// Number of times the fatal-error hook ran since the last reset.
int FatalCount();

// A room of instances for scope and `with` tests; objects are plain numbers.
class TestWorld : public InstanceWorld {
 public:
  CInstanceBase* Add(int32_t id, int32_t object);
  CInstanceBase* FindById(int32_t id) override;
  CInstanceBase* First(int32_t scope) override;
  void Collect(int32_t scope, std::vector<CInstanceBase*>& out) override;

 private:
  std::vector<std::unique_ptr<CInstanceBase>> list_;
};

}  // namespace kv::test
