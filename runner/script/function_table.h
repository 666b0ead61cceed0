// The callable things of game code (built-in functions, scripts, extension functions),
// the script argument slots and the constants. Every subsystem that offers functions to
// game code includes this header and calls AddFunction at program start.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/value.h"

namespace kv {

class CInstanceBase;
class CCode;

// A built-in function: receives self, other, the argument count, the result (a fresh
// real 0 on entry) and the arguments (argc values). Problems are reported by the
// handler itself through ReportRuntimeError (errors.h); a call never fails.
using BuiltinHandler = void (*)(CInstanceBase* self, CInstanceBase* other, int32_t argc,
                                RValue& result, RValue* args);

// Marks the routines that fill the tables at start. They run once, one after the other,
// so they are kept side by side in the program instead of each beside its own functions:
// that spares the start a page fault per library.
#define KV_REGISTRATION __attribute__((section(".text.startup.kv_registration")))

inline constexpr int32_t kMaxArguments = 16;
inline constexpr int32_t kScriptIdBase = 100000;
inline constexpr int32_t kExtensionIdBase = 500000;

struct BuiltinFunction {
  std::string_view name;  // at most 64 characters, kept for the whole run
  BuiltinHandler handler = nullptr;
  int32_t argc = 0;  // exact count, or -1 for any number from 0 to 16
};

// A name written as a string literal. It lives for the whole run, so a table keeps it as
// it is rather than a copy (a copy of every name was a few pages written at each start).
// Only a literal (or a constexpr array) converts: the conversion reads the name while the
// program is compiled, so a name built at run time, or an array that could change, cannot
// slip through. The name ends at its first zero, as a C string does.
struct LiteralName {
  template <size_t N>
  consteval LiteralName(const char (&s)[N]) : text(s, Length(s, N)) {}
  std::string_view text;

 private:
  static consteval size_t Length(const char* s, size_t n) {
    size_t i = 0;
    while (i + 1 < n && s[i] != 0) ++i;
    return i;
  }
};

class FunctionTable {
 public:
  // Appends an entry; its position is its function id. The name is copied.
  static int32_t Add(std::string_view name, BuiltinHandler handler, int32_t argc);
  // The same for a literal name, which is kept as it is.
  static int32_t Add(LiteralName name, BuiltinHandler handler, int32_t argc);
  static int32_t Find(std::string_view name);  // first entry of that name, -1 when none
  static int32_t Count();
  static const BuiltinFunction& Get(int32_t id);
};

inline int32_t AddFunction(LiteralName name, BuiltinHandler handler, int32_t argc) {
  return FunctionTable::Add(name, handler, argc);
}
// A name that is not a literal (a pointer, a string): copied.
template <class Name>
  requires(!std::is_array_v<std::remove_cvref_t<Name>>)
inline int32_t AddFunction(const Name& name, BuiltinHandler handler, int32_t argc) {
  return FunctionTable::Add(std::string_view(name), handler, argc);
}

// ---- scripts ----

class ScriptTable {
 public:
  // Defines script id (growing the table; ids in between stay empty).
  static void Define(int32_t id, std::string_view name, std::string_view text);
  static void Clear();
  static int32_t Count();
  static bool Exists(int32_t id);
  static std::string Name(int32_t id);  // "<undefined>" when it does not exist
  static int32_t Find(std::string_view name);  // -1 when none
  static CCode* Code(int32_t id);  // nullptr when it does not exist
  // Changes whenever a script is defined or the table cleared, so that callers may keep
  // what Code gave them until it does.
  static uint32_t Generation() { return generation_; }
  // Compiles every script in id order; the first failure is shown as a fatal error
  // ("COMPILATION ERROR in Script: " name, CR, the error) and gives false.
  static bool CompileAll();

 private:
  static uint32_t generation_;
};

// ---- extension functions ----

// Calls an extension function; false when it failed (it has recorded its error).
using ExtensionHandler = bool (*)(void* data, CInstanceBase* self, CInstanceBase* other,
                                  int32_t argc, RValue* args, RValue& result);

class ExtensionFunctions {
 public:
  // Adds a function; its id is kExtensionIdBase + the returned index.
  static int32_t Add(std::string_view name, int32_t argc, ExtensionHandler handler, void* data);
  static int32_t Find(std::string_view name);  // index, -1 when none
  static int32_t Count();
  static void Clear();
};

// Finds a function by name: scripts first, then extension functions, then built-in
// functions. The function id, or -1.
int32_t FindFunction(std::string_view name);
// The declared argument count of a function id (-1 any; -100 unknown built-in id).
int32_t FunctionArgumentCount(int32_t id);
// Calls a function by id; false when a script or extension function failed.
bool CallFunction(int32_t id, CInstanceBase* self, CInstanceBase* other, int32_t argc,
                  RValue* args, RValue& result);

// ---- script arguments ----

// The 16 argument slots that `argument0` ... `argument15` and `argument[i]` reach. Each
// script call (and each execution of a string) opens a frame over its argument values
// without copying them; slots past the given count read as the real 0 and get storage
// of their own only when written.
class ScriptArguments {
 public:
  // Opens a frame over `count` values (it becomes current); closing restores the previous.
  ScriptArguments(RValue* values, int32_t count)
      : slots_(values), count_(count < kMaxArguments ? count : kMaxArguments), prev_(current_) {
    current_ = this;
  }
  ~ScriptArguments() {
    if (prev_) current_ = prev_;
  }
  ScriptArguments(const ScriptArguments&) = delete;
  ScriptArguments& operator=(const ScriptArguments&) = delete;

  static ScriptArguments& Current() { return *current_; }
  // Slot i (0..15) or nullptr when it holds the fresh real 0.
  const RValue* Slot(int32_t i) const { return i < count_ ? &slots_[i] : nullptr; }
  RValue Get(int32_t i) const {
    const RValue* p = Slot(i);
    return p ? *p : RValue();
  }
  void Set(int32_t i, const RValue& v);

  // Registers the built-in variables `argument_relative`, `argument` and `argument0` to
  // `argument15` (the first entries of the built-in variable table).
  static void RegisterVariables();
  // `argument_relative`: set by the action that is running.
  static bool argument_relative;

  struct Base;  // makes the program's base frame

 private:
  ScriptArguments();  // the program's base frame
  RValue* slots_ = nullptr;
  int32_t count_ = 0;
  std::unique_ptr<RValue[]> own_;
  ScriptArguments* prev_ = nullptr;
  static ScriptArguments* current_;
};

// ---- constants ----

class ConstantTable {
 public:
  static void Add(std::string_view name, const RValue& value);
  static void AddReal(std::string_view name, double value) { Add(name, RValue(value)); }
  // The same for a name that lives for the whole run (the built-in constants' table),
  // kept as it is.
  static void AddLasting(std::string_view name, double value);
  // The newest constant of that name.
  static bool Find(std::string_view name, RValue& value);
  static int32_t Count();
  // Entry i (0 .. Count()-1) in the order added: its name and value.
  static const std::pair<std::string_view, RValue>& Get(int32_t i);
  // Adds the 289 built-in constants (once).
  static void AddBuiltinConstants();
};

// Resource names behave as constants with their index; the resources install this.
using ResourceNameLookup = bool (*)(std::string_view name, int32_t& index);
void SetResourceNameLookup(ResourceNameLookup lookup);
// A name as a constant: resource names first, then the constant table.
bool FindConstant(std::string_view name, RValue& value);

// Defines the game's constants from (name, value text) pairs in file order. On the first
// bad one it shows "Constant name X  is not valid." or "Value for constant X  is not
// valid." and returns false. `temp` serves as self and other while values are evaluated
// (nullptr: a bare instance).
bool PrepareGameConstants(const std::vector<std::pair<std::string, std::string>>& pairs,
                          CInstanceBase* temp);

// Registers the general functions that belong to the script language itself
// (conversions and debug output).
void RegisterScriptFunctions();

}  // namespace kv
