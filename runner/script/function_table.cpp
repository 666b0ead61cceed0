/*
 * Keeps the callable things of game code in process-wide tables and routes calls to them by id
 * range. An id below kScriptIdBase is a built-in (its vector position), kScriptIdBase up to
 * kExtensionIdBase is a script, and kExtensionIdBase or more is an extension function.
 * FindFunction and FunctionArgumentCount use the same ranges as CallFunction. Script argument
 * frames link through current_ down to a base frame made on first use. The constant table, which
 * resource names take precedence over, is filled by PrepareGameConstants; it compiles and
 * evaluates each value text as an expression.
 */
#include "script/function_table.h"

#include <cstdio>
#include <unordered_map>

#include "script/code.h"
#include "script/errors.h"
#include "script/host.h"
#include "script/instance_base.h"
#include "script/interpreter.h"
#include "script/name_index.h"
#include "script/variables.h"

namespace kv {

// ---- built-in functions ----

namespace {

// The call operator gives the name of an entry id; the table itself is handed to the index's Put
// and Find as that name source.
struct Functions {
  std::vector<BuiltinFunction> entries;
  NameStore names;  // the entries' names
  NameIndex index;  // entry by name
  std::string_view operator()(int32_t id) const { return entries[size_t(id)].name; }
};

Functions& Funcs() {
  static Functions f;
  return f;
}

// The id is the position before the push, so the third entry added gets id 2. With false, a
// repeated name leaves Find on its first entry.
int32_t AddEntry(Functions& f, std::string_view kept_name, BuiltinHandler handler, int32_t argc) {
  // The whole table is made at start: room for all built-ins at once.
  if (f.entries.empty()) {
    f.entries.reserve(1536);
    f.index.Reserve(1536);
  }
  BuiltinFunction e;
  e.name = kept_name;
  e.handler = handler;
  e.argc = argc;
  f.entries.push_back(e);
  const int32_t id = int32_t(f.entries.size() - 1);
  f.index.Put(e.name, id, false, f);  // the first entry of a name is found
  return id;
}

}  // namespace

int32_t FunctionTable::Add(std::string_view name, BuiltinHandler handler, int32_t argc) {
  Functions& f = Funcs();
  // Names are cut to 64 characters before being copied into the store, so two names that differ
  // only after that share one stored name.
  return AddEntry(f, f.names.Keep(name.substr(0, 64)), handler, argc);
}

int32_t FunctionTable::Add(LiteralName name, BuiltinHandler handler, int32_t argc) {
  // The view still points into the literal itself; no copy is made.
  return AddEntry(Funcs(), name.text.substr(0, 64), handler, argc);
}

int32_t FunctionTable::Find(std::string_view name) {
  const Functions& f = Funcs();
  return f.index.Find(name, f);
}

int32_t FunctionTable::Count() { return int32_t(Funcs().entries.size()); }

const BuiltinFunction& FunctionTable::Get(int32_t id) { return Funcs().entries[size_t(id)]; }

// ---- scripts ----

namespace {

struct ScriptEntry {
  bool exists = false;
  std::string name;
  std::unique_ptr<CCode> code;
};

struct Scripts {
  std::vector<ScriptEntry> entries;
  std::unordered_map<std::string, int32_t> ids;  // name -> lowest id
};

Scripts g_scripts;  // constant-initialised: script calls reach it without a guard

inline Scripts& Scr() { return g_scripts; }

}  // namespace

// Starts at 1 and only rises, so a caller's cached value is never mistaken for a current one until
// it wraps.
uint32_t ScriptTable::generation_ = 1;

// Negative ids are ignored. Defining an id past the end adds empty entries in between, which
// Exists reports as absent. Assigning the new CCode destroys any earlier code of that id, which is
// why the generation moves first.
void ScriptTable::Define(int32_t id, std::string_view name, std::string_view text) {
  if (id < 0) return;
  ++generation_;
  Scripts& s = Scr();
  if (size_t(id) >= s.entries.size()) s.entries.resize(size_t(id) + 1);
  ScriptEntry& e = s.entries[size_t(id)];
  e.exists = true;
  e.name = std::string(name);
  e.code = std::make_unique<CCode>(text, CodeKind::kProgram);
  auto it = s.ids.find(e.name);
  // The name map keeps the lowest id: defining "a" at 5, then at 2, then at 7 leaves Find("a") at
  // 2.
  if (it == s.ids.end() || it->second > id) s.ids[e.name] = id;
}

void ScriptTable::Clear() {
  ++generation_;
  Scripts& s = Scr();
  s.entries.clear();
  s.ids.clear();
}

int32_t ScriptTable::Count() { return int32_t(Scr().entries.size()); }

bool ScriptTable::Exists(int32_t id) {
  const Scripts& s = Scr();
  return id >= 0 && size_t(id) < s.entries.size() && s.entries[size_t(id)].exists;
}

std::string ScriptTable::Name(int32_t id) {
  return Exists(id) ? Scr().entries[size_t(id)].name : std::string("<undefined>");
}

int32_t ScriptTable::Find(std::string_view name) {
  const Scripts& s = Scr();
  auto it = s.ids.find(std::string(name));
  return it == s.ids.end() ? -1 : it->second;
}

CCode* ScriptTable::Code(int32_t id) {
  return Exists(id) ? Scr().entries[size_t(id)].code.get() : nullptr;
}

bool ScriptTable::CompileAll() {
  Scripts& s = Scr();
  for (ScriptEntry& e : s.entries) {
    // Missing and already compiled entries are skipped, so a second call only compiles scripts
    // defined since.
    if (!e.exists || e.code->compiled()) continue;
    if (!e.code->Compile()) {
      // The text must be read before ClearErrorState, which empties it; reading it also joins any
      // headings.
      std::string msg = "COMPILATION ERROR in Script: " + e.name + "\r" + RecordedErrorText();
      ClearErrorState();
      ShowError(msg, true);
      return false;
    }
  }
  return true;
}

// ---- extension functions ----

namespace {

struct ExtensionEntry {
  std::string name;
  int32_t argc = 0;
  ExtensionHandler handler = nullptr;
  void* data = nullptr;
};

struct Extensions {
  std::vector<ExtensionEntry> entries;
  std::unordered_map<std::string, int32_t> ids;
};

Extensions& Ext() {
  static Extensions e;
  return e;
}

}  // namespace

int32_t ExtensionFunctions::Add(std::string_view name, int32_t argc, ExtensionHandler handler,
                                void* data) {
  Extensions& x = Ext();
  ExtensionEntry e;
  e.name = std::string(name);
  e.argc = argc;
  e.handler = handler;
  e.data = data;
  int32_t index = int32_t(x.entries.size());
  // emplace keeps an existing key, so with a repeated name Find still gives the earlier index. The
  // new entry is appended all the same and stays callable by its own id.
  x.ids.emplace(e.name, index);
  x.entries.push_back(std::move(e));
  return index;
}

int32_t ExtensionFunctions::Find(std::string_view name) {
  const Extensions& x = Ext();
  auto it = x.ids.find(std::string(name));
  return it == x.ids.end() ? -1 : it->second;
}

int32_t ExtensionFunctions::Count() { return int32_t(Ext().entries.size()); }

void ExtensionFunctions::Clear() {
  Ext().entries.clear();
  Ext().ids.clear();
}

int32_t FindFunction(std::string_view name) {
  int32_t s = ScriptTable::Find(name);
  // Script 3 becomes id 100003; extension index 2 would become 500002.
  if (s >= 0) return kScriptIdBase + s;
  int32_t e = ExtensionFunctions::Find(name);
  if (e >= 0) return kExtensionIdBase + e;
  return FunctionTable::Find(name);
}

// Scripts report -1 (any count). An extension index past the table, a negative id or an id beyond
// the built-ins gives -100.
int32_t FunctionArgumentCount(int32_t id) {
  if (id >= kExtensionIdBase) {
    size_t i = size_t(id - kExtensionIdBase);
    return i < Ext().entries.size() ? Ext().entries[i].argc : -100;
  }
  if (id >= kScriptIdBase) return -1;
  if (id >= 0 && id < FunctionTable::Count()) return FunctionTable::Get(id).argc;
  return -100;
}

// A built-in's result is cleared first and the call always counts as success. An unknown id or an
// extension without a handler gives false.
bool CallFunction(int32_t id, CInstanceBase* self, CInstanceBase* other, int32_t argc,
                  RValue* args, RValue& result) {
  if (id >= kExtensionIdBase) {
    size_t i = size_t(id - kExtensionIdBase);
    if (i >= Ext().entries.size()) return false;
    const ExtensionEntry& e = Ext().entries[i];
    return e.handler ? e.handler(e.data, self, other, argc, args, result) : false;
  }
  if (id >= kScriptIdBase) return CallScriptById(id - kScriptIdBase, self, other, argc, args, result);
  if (id >= 0 && id < FunctionTable::Count()) {
    result.Clear();
    FunctionTable::Get(id).handler(self, other, argc, result, args);
    return true;
  }
  return false;
}

// ---- script arguments ----

bool ScriptArguments::argument_relative = false;

namespace {
ScriptArguments& BaseFrame();
}

struct ScriptArguments::Base {
  static ScriptArguments* Make() { return new ScriptArguments(); }
};

// The base frame owns all 16 slots from the start, so every write to it stays in place.
ScriptArguments::ScriptArguments() : own_(std::make_unique<RValue[]>(kMaxArguments)) {
  slots_ = own_.get();
  count_ = kMaxArguments;
}

// Indexes outside 0..15 are ignored. Writing a slot past the call's own count copies the existing
// values into a fresh 16-slot array owned by this frame; later writes no longer reach the caller's
// array. Over 2 values, Set(5, v) copies slots 0 and 1, leaves 2 to 4 as fresh values and stores v
// in 5.
void ScriptArguments::Set(int32_t i, const RValue& v) {
  if (i < 0 || i >= kMaxArguments) return;
  if (i >= count_) {
    // Slots past the call's own arguments get storage only now.
    auto p = std::make_unique<RValue[]>(kMaxArguments);
    for (int32_t j = 0; j < count_; ++j) p[j] = slots_[j];
    own_ = std::move(p);
    slots_ = own_.get();
    count_ = kMaxArguments;
  }
  slots_[i] = v;
}

namespace {

// A function-local static, so the frame exists whenever current_ is first read. It is made through
// Base because the constructor is private, and it is never deleted.
ScriptArguments& BaseFrame() {
  static ScriptArguments* base = ScriptArguments::Base::Make();
  return *base;
}

}  // namespace

// The base frame's prev_ stays null, so its destructor would leave current_ as is.
ScriptArguments* ScriptArguments::current_ = &BaseFrame();

namespace {

// An index outside 0..15 falls back to slot 0: argument[20] reads and writes argument0.
int32_t ArgIndex(int32_t index) { return index >= 0 && index < kMaxArguments ? index : 0; }

bool GetArgumentRelative(CInstanceBase*, int32_t, RValue& r) {
  r.SetReal(ScriptArguments::argument_relative ? 1.0 : 0.0);
  return true;
}
bool GetArgumentArray(CInstanceBase*, int32_t index, RValue& r) {
  r = ScriptArguments::Current().Get(ArgIndex(index));
  return true;
}
bool SetArgumentArray(CInstanceBase*, int32_t index, const RValue& v) {
  ScriptArguments::Current().Set(ArgIndex(index), v);
  return true;
}
template <int N>
bool GetArgumentN(CInstanceBase*, int32_t, RValue& r) {
  r = ScriptArguments::Current().Get(N);
  return true;
}
template <int N>
bool SetArgumentN(CInstanceBase*, int32_t, const RValue& v) {
  ScriptArguments::Current().Set(N, v);
  return true;
}

// The fold adds argument0 to argument15 in order; the id of argument0 becomes the variable base.
template <int... N>
void AddArgumentVariables(std::integer_sequence<int, N...>) {
  int32_t first = -1;
  ((N == 0 ? (first = BuiltinVariableTable::Add("argument0", GetArgumentN<N>, SetArgumentN<N>))
           : BuiltinVariableTable::Add("argument" + std::to_string(N), GetArgumentN<N>,
                                       SetArgumentN<N>)),
   ...);
  if (first >= 0) SetArgumentVariableBase(first);
}

}  // namespace

void ScriptArguments::RegisterVariables() {
  // Registration happens once: if argument0 is already in the table, nothing is added again.
  if (BuiltinVariableTable::Find("argument0") >= 0) return;
  BuiltinVariableTable::Add("argument_relative", GetArgumentRelative, nullptr);
  BuiltinVariableTable::Add("argument", GetArgumentArray, SetArgumentArray);
  AddArgumentVariables(std::make_integer_sequence<int, kMaxArguments>());
}

// ---- constants ----

namespace {

struct Constants {
  std::vector<std::pair<std::string_view, RValue>> entries;
  NameStore names;  // the entries' names
  NameIndex index;  // entry by name
  bool builtins_added = false;
  std::string_view operator()(int32_t id) const { return entries[size_t(id)].first; }
};

Constants& Consts() {
  static Constants c;
  return c;
}

ResourceNameLookup g_resource_lookup = nullptr;

void AddConstant(Constants& c, std::string_view kept_name, const RValue& value) {
  if (c.entries.empty()) {
    c.entries.reserve(512);
    c.index.Reserve(512);
  }
  c.entries.emplace_back(kept_name, value);
  // With true, Find gives the newest entry of a name, so a later Add shadows an earlier one
  // without removing it.
  c.index.Put(c.entries.back().first, int32_t(c.entries.size() - 1), true, c);  // the newest is found
}

}  // namespace

void ConstantTable::Add(std::string_view name, const RValue& value) {
  Constants& c = Consts();
  AddConstant(c, c.names.Keep(name), value);
}

void ConstantTable::AddLasting(std::string_view name, double value) {
  // The name is stored as a view without being copied, so it must outlive the table.
  AddConstant(Consts(), name, RValue(value));
}

bool ConstantTable::Find(std::string_view name, RValue& value) {
  const Constants& c = Consts();
  const int32_t i = c.index.Find(name, c);
  if (i < 0) return false;
  value = c.entries[size_t(i)].second;
  return true;
}

int32_t ConstantTable::Count() { return int32_t(Consts().entries.size()); }

const std::pair<std::string_view, RValue>& ConstantTable::Get(int32_t i) {
  return Consts().entries[size_t(i)];
}

void SetResourceNameLookup(ResourceNameLookup lookup) { g_resource_lookup = lookup; }

bool FindConstant(std::string_view name, RValue& value) {
  int32_t index = -1;
  // Resource names win over constants. A lookup that succeeds with a negative index falls through
  // to the constant table.
  if (g_resource_lookup && g_resource_lookup(name, index) && index >= 0) {
    value.SetReal(double(index));
    return true;
  }
  return ConstantTable::Find(name, value);
}

namespace {

// ASCII letters or underscore first, then also digits: "_x2" passes, "2x" and "" fail.
bool ValidConstantName(const std::string& n) {
  if (n.empty()) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(n[0])) return false;
  for (char c : n) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool PrepareGameConstants(const std::vector<std::pair<std::string, std::string>>& pairs,
                          CInstanceBase* temp) {
  // The bare instance lives only for this call and serves as self and other when no temp is given.
  CInstanceBase bare;
  CInstanceBase* inst = temp ? temp : &bare;
  for (const auto& [raw_name, text] : pairs) {
    std::string name = TrimBlanks(raw_name);
    if (!ValidConstantName(name)) {
      Host().show_message("Constant name " + name + "  is not valid.");
      return false;
    }
    CCode code(text, CodeKind::kExpression);
    RValue value;
    // Evaluation runs only after a successful compile.
    bool ok = code.Compile() && Evaluate(inst, inst, &code, value);
    // Cleared whether or not it failed, since a recorded error would make the next constant's
    // errors be ignored.
    ClearErrorState();
    if (!ok) {
      Host().show_message("Value for constant " + name + "  is not valid.");
      // Stops at the first bad pair; constants added before it stay in the table.
      return false;
    }
    ConstantTable::Add(name, value);
  }
  return true;
}

}  // namespace kv
