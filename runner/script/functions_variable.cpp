// Global and instance variables reached by name. The global forms use the global list
// itself (whatever the globalvar declarations say), so a built-in variable's name reaches
// only the global list under the built-in id; the local forms access the self instance as
// code does, built-in variables included.
#include <string>

#include "script/errors.h"
#include "script/function_table.h"
#include "script/functions_internal.h"
#include "script/instance_base.h"
#include "script/settings.h"
#include "script/variables.h"

namespace kv {

namespace {

// The element index of an access: none (plain value), [i], or [i, j] as i * 32000 + j.
// An index of 32000 or more is refused with the message code array access gives;
// a negative one marks the access as reaching nothing (-1).
enum class Dims { kPlain, kOne, kTwo };

bool IndexOf(Dims dims, const RValue* index_args, int64_t& index) {
  index = 0;
  if (dims == Dims::kPlain) return true;
  int64_t i = WholeArg(index_args[0]);
  int64_t j = dims == Dims::kTwo ? WholeArg(index_args[1]) : 0;
  if (i >= kArrayRowSize || j >= kArrayRowSize) {
    ReportRuntimeError("Array index >= 32000", false);
    return false;
  }
  index = i < 0 || j < 0 ? -1 : (dims == Dims::kTwo ? i * kArrayRowSize + j : i);
  return true;
}

int32_t IdOf(const RValue& name) { return VariableIdOfName(name.Str()); }

// A negative index reads nothing and writes nothing; writing one is reported as code
// reports it, so that a game learns of the mistake.
bool RefuseNegativeWrite(int64_t index) {
  if (index >= 0) return false;
  ReportRuntimeError("Negative array index", false);
  return true;
}

// ---- global ----

KV_FUNCTION(FnGlobalExists) {
  RValue v;
  result.SetReal(GlobalVariables::List().Read(IdOf(args[0]), 0, v) ? 1.0 : 0.0);
}

template <Dims D>
KV_FUNCTION(FnGlobalGet) {
  int64_t index;
  if (!IndexOf(D, args + 1, index) || index < 0) return;
  RValue v;
  if (GlobalVariables::List().Read(IdOf(args[0]), index, v)) result = std::move(v);
}

template <Dims D>
KV_FUNCTION(FnGlobalSet) {
  int64_t index;
  if (!IndexOf(D, args + 1, index) || RefuseNegativeWrite(index)) return;
  constexpr int value_arg = D == Dims::kPlain ? 1 : D == Dims::kOne ? 2 : 3;
  GlobalVariables::List().Set(IdOf(args[0]), index, args[value_arg]);
}

// ---- local (the self instance) ----

bool ReadSelf(CInstanceBase* self, int32_t id, int64_t index, RValue& out) {
  if (ReadInstanceVariable(self, id, index, out)) return true;
  // A missing variable of an existing instance reads as 0 with that setting on.
  if (self && GetScriptSettings().uninitialised_as_zero) {
    out.Clear();
    return true;
  }
  return false;
}

KV_FUNCTION(FnLocalExists) {
  RValue v;
  result.SetReal(ReadSelf(self, IdOf(args[0]), 0, v) ? 1.0 : 0.0);
}

template <Dims D>
KV_FUNCTION(FnLocalGet) {
  int64_t index;
  if (!IndexOf(D, args + 1, index) || index < 0) return;
  RValue v;
  if (ReadSelf(self, IdOf(args[0]), index, v)) result = std::move(v);
}

template <Dims D>
KV_FUNCTION(FnLocalSet) {
  int64_t index;
  if (!IndexOf(D, args + 1, index) || RefuseNegativeWrite(index)) return;
  constexpr int value_arg = D == Dims::kPlain ? 1 : D == Dims::kOne ? 2 : 3;
  // A read-only built-in variable is left alone without a message.
  WriteInstanceVariable(self, IdOf(args[0]), index, args[value_arg]);
}

}  // namespace

KV_REGISTRATION void RegisterVariableFunctions() {
  AddFunction("variable_global_exists", FnGlobalExists, 1);
  AddFunction("variable_global_get", FnGlobalGet<Dims::kPlain>, 1);
  AddFunction("variable_global_array_get", FnGlobalGet<Dims::kOne>, 2);
  AddFunction("variable_global_array2_get", FnGlobalGet<Dims::kTwo>, 3);
  AddFunction("variable_global_set", FnGlobalSet<Dims::kPlain>, 2);
  AddFunction("variable_global_array_set", FnGlobalSet<Dims::kOne>, 3);
  AddFunction("variable_global_array2_set", FnGlobalSet<Dims::kTwo>, 4);
  AddFunction("variable_local_exists", FnLocalExists, 1);
  AddFunction("variable_local_get", FnLocalGet<Dims::kPlain>, 1);
  AddFunction("variable_local_array_get", FnLocalGet<Dims::kOne>, 2);
  AddFunction("variable_local_array2_get", FnLocalGet<Dims::kTwo>, 3);
  AddFunction("variable_local_set", FnLocalSet<Dims::kPlain>, 2);
  AddFunction("variable_local_array_set", FnLocalSet<Dims::kOne>, 3);
  AddFunction("variable_local_array2_set", FnLocalSet<Dims::kTwo>, 4);
}

}  // namespace kv
