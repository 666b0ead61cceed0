// The interpreter's form of a code tree: one XNode per tree node, with the evaluator
// chosen and the names resolved (local variables to slots, built-in functions to their
// handlers, operators to specialised routines) when the code is compiled.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "script/function_table.h"
#include "script/value.h"
#include "script/variables.h"

namespace kv {

class CCode;
class CInstanceBase;
struct Exec;
struct XNode;

using EvalFn = bool (*)(const XNode* n, Exec& x, RValue& out);
using ExecFn = int (*)(const XNode* n, Exec& x);
using CondFn = int (*)(const XNode* n, Exec& x);  // 1 true, 0 false, -1 failed
// Evaluates a side-effect-free subtree as a real. False when it cannot (a string, a
// missing variable, a division by zero, ...): the caller then evaluates the ordinary
// way, which produces the string or records the error. Nodes that are not side-effect
// free have none.
using NumFn = bool (*)(const XNode* n, Exec& x, double& out);

struct XNode {
  EvalFn eval = nullptr;
  ExecFn exec = nullptr;
  CondFn cond = nullptr;
  NumFn num = nullptr;
  EvalFn slow = nullptr;  // the general evaluator when eval tries num first
  int32_t kind = 0;  // the tree node kind
  int32_t pos = 0;
  int32_t op = 0;
  int32_t op2 = 0;  // the binary operator of a compound assignment
  int32_t id = 0;
  int32_t scope = 0;
  int32_t slot = -1;
  int32_t argc = 0;
  // The shape of a small real subtree that the hot paths evaluate inline instead of
  // calling `num` (see Leaf in the interpreter); 0 for any other node.
  uint8_t leaf = 0;
  XNode* a = nullptr;
  XNode* b = nullptr;
  XNode* c = nullptr;
  XNode* d = nullptr;
  std::vector<XNode*> list;
  RValue k;
  BuiltinHandler handler = nullptr;
  BuiltinGetter getter = nullptr;
  BuiltinSetter setter = nullptr;
  // A call of a script: the script's code as last looked up, and the script table's
  // generation then (0: not yet).
  mutable CCode* script_code = nullptr;
  mutable uint32_t script_generation = 0;
};

struct XProgram {
  std::vector<std::unique_ptr<XNode>> nodes;
  XNode* root = nullptr;
  int32_t nslots = 0;                          // local variable slots
  std::unordered_map<int32_t, int32_t> slot_of;  // local variable id -> slot
  int32_t SlotOf(int32_t id) const {
    auto it = slot_of.find(id);
    return it == slot_of.end() ? -1 : it->second;
  }
};

std::unique_ptr<XProgram> BuildProgram(const CCode& code);

// Tells the compiler which built-in variable ids are `argument0` to `argument15`, so that
// reads of them go straight to the argument slots.
void SetArgumentVariableBase(int32_t argument0_id);
// Calls script `index` (adding its "In script" heading to a failure).
bool CallScriptById(int32_t index, CInstanceBase* self, CInstanceBase* other, int32_t argc,
                    RValue* args, RValue& result);

}  // namespace kv
