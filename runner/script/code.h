// CCode: one text of game code, compiled once into a tree of RToken nodes (from which the
// interpreter derives its own flat, resolved form) and run for a self and an other.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/value.h"

namespace kv {

class CInstanceBase;
struct XProgram;

// Node kinds of the code tree.
enum TokenKind : int32_t {
  kTokEmptyProgram = -2,
  kTokConstant = 5,
  kTokCall = 6,
  kTokVariable = 7,
  kTokFixedVariable = 8,
  kTokUnary = 1010,
  kTokBinary = 1011,
  kTokAssign = 101,
  kTokIf = 13,
  kTokWhile = 16,
  kTokDo = 17,
  kTokFor = 18,
  kTokRepeat = 20,
  kTokExit = 21,
  kTokBreak = 22,
  kTokContinue = 23,
  kTokWith = 24,
  kTokReturn = 25,
  kTokSwitch = 26,
  kTokCase = 27,
  kTokDefault = 28,
  kTokVar = 29,
  kTokGlobalvar = 30,
  kTokBlock = 1000,
};

struct RToken {
  int32_t kind = 0;
  int32_t id = 0;     // function id, variable id or operator code
  int32_t scope = 0;  // fixed scope of a kind-8 variable
  RValue value;       // constant of a kind-5 node
  int32_t position = 0;
  std::vector<RToken> children;
  int32_t count() const { return int32_t(children.size()); }
};

enum class CodeKind : int32_t { kProgram = 1, kExpression = 2, kConstant = 3 };

class CCode {
 public:
  CCode(std::string_view text, CodeKind kind);
  ~CCode();
  CCode(const CCode&) = delete;
  CCode& operator=(const CCode&) = delete;

  CodeKind kind() const { return kind_; }
  bool compiled() const { return compiled_; }
  // The source text (kept encoded in memory, decoded on demand).
  std::string Text() const;
  const RToken& root() const { return root_; }
  const RValue& constant_value() const { return constant_; }

  // Compiles the text; false with the error recorded (see errors.h).
  bool Compile();
  // Checks the text as the compiler would, except that names of functions it does not know
  // are taken as calls of functions defined later (an extension package may bring them).
  // False with the error recorded; the code is not compiled by it.
  bool CheckSyntax();

  // The interpreter's form of the tree (valid once compiled).
  const XProgram* program() const { return program_.get(); }

 private:
  friend class Compiler;
  CodeKind kind_;
  bool compiled_ = false;
  std::string encoded_;
  RToken root_;
  RValue constant_;
  std::unique_ptr<XProgram> program_;
};

// Runs compiled code for self and other. A program's `return` stores into result; an
// expression is evaluated into result. False with the error recorded on failure.
bool Run(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result);
// Run, and report a failure as a non-fatal run-time error (clearing the error state).
bool RunAndReport(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result);
// Run, and set result to the string "ERROR" on failure (the caller reports).
bool Evaluate(CInstanceBase* self, CInstanceBase* other, CCode* code, RValue& result);

// Limits that keep hostile code from exhausting the process stack.
inline constexpr int kMaxCodeNesting = 1000;      // nested statements and expressions
inline constexpr int kMaxTreeDepth = 10000;       // depth of the code tree
inline constexpr int kMaxCallDepth = 10000;       // nested executions (script calls)
// The stack space nested executions may use beyond the outermost one; 0 derives it
// from the thread's stack limit.
void SetExecutionStackBudget(size_t bytes);

}  // namespace kv
