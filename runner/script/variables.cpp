/*
 * Grows array variables, keeps the id-indexed variable list and its saved form, maps variable
 * names to ids and back, and keeps the global variables with their globalvar flags.
 * VariableIdOfName tries the built-in table first, whose ids are positions below 500, and then the
 * game name table, whose ids start at 100000. CVariableList uses these ids as keys: it indexes
 * game ids directly and searches the rest. The tables and the global list are function-local
 * statics created on first use; the flags vector starts with 10000 entries.
 */
#include "script/variables.h"

#include <algorithm>

#include "base/stream.h"
#include "script/errors.h"
#include "script/name_index.h"
#include "script/settings.h"

namespace kv {

RValue& RVariable::Grow2(size_t row, size_t col) {
  // Resizing adds empty rows and fills the columns before col with real 0. Writing row 1, column 5
  // of a fresh variable leaves rows[0] empty and gives rows[1] six reals. Growth can invalidate
  // references taken earlier into the same row.
  if (row >= rows.size()) rows.resize(row + 1);
  auto& r = rows[row];
  if (col >= r.size()) {
    // Arrays are mostly filled in order: one more element goes on the end in place.
    if (col == r.size()) return r.emplace_back();
    r.resize(col + 1);
  }
  return r[col];
}

// ---- CVariableList ----

RVariable& CVariableList::Append(int32_t id) {
  // emplace_back may move vars_, so references from earlier calls do not survive. index_ holds
  // positions, which stay valid.
  vars_.emplace_back();
  vars_.back().id = id;
  const uint32_t k = Key(id);
  // The cut-off grows with the list. With 10 variables it is max(4096, 16 × 18) = 4096, so id
  // 104095 is indexed and id 104096 goes to FindSlow.
  if (k == kNoKey || size_t(k) >= std::max(kIndexFloor, 16 * (vars_.size() + 8))) {
    ++unindexed_;
    return vars_.back();
  }
  if (k >= index_.size()) {
    const size_t old = index_.size();
    // The size doubles from at least 8 until it exceeds the key. Key 20 on an empty index gives 8,
    // 16, then 32 slots, all -1.
    size_t n = old < 8 ? 8 : old;
    while (n <= k) n *= 2;
    index_.resize(n, -1);
    // Variables searched so far may now fall inside the index.
    for (size_t i = 0; unindexed_ && i + 1 < vars_.size(); ++i) {
      const uint32_t kk = Key(vars_[i].id);
      if (kk != kNoKey && kk >= old && kk < n) {
        index_[kk] = int32_t(i);
        --unindexed_;
      }
    }
  }
  index_[k] = int32_t(vars_.size() - 1);
  return vars_.back();
}

RVariable* CVariableList::FindSlow(int32_t id) {
  // Built-in ids and ids beyond the indexed range: search them.
  for (size_t i = vars_.size(); i-- > 0;) {
    if (vars_[i].id == id) return &vars_[i];
  }
  return nullptr;
}

bool CVariableList::Read(int32_t id, int64_t index, RValue& out) const {
  if (const RValue* v = Get(id, index)) {
    out = *v;
    return true;
  }
  // Without the setting, out is left untouched.
  if (!GetScriptSettings().uninitialised_as_zero) return false;
  out.Clear();
  return true;
}

void CVariableList::Assign(const CVariableList& other) {
  // Copying the RValues shares their text by raising its reference count.
  vars_ = other.vars_;
  index_ = other.index_;
  unindexed_ = other.unindexed_;
}

void SaveValue(CStream& s, const RValue& v) {
  // All three fields are written for either kind: a real writes empty text, and a string writes
  // the number 0.
  s.WriteInteger(v.Kind());
  s.WriteReal(v.Real());
  s.WriteString(v.String());
}

void LoadValue(CStream& s, RValue& v) {
  int32_t kind = s.ReadInteger();
  double r = s.ReadReal();
  std::string t = s.ReadString();
  // Any kind other than string loads as a real. All three fields are read in either case, so the
  // stream stays in step.
  if (kind == RValue::kString) {
    v.SetString(t);
  } else {
    v.SetReal(r);
  }
}

void CVariableList::Save(CStream& s) const {
  s.WriteInteger(440);
  s.WriteInteger(int32_t(vars_.size()));
  for (const RVariable& v : vars_) {
    s.WriteInteger(v.id);
    SaveValue(s, v.value);
    s.WriteInteger(int32_t(v.rows.size()));
    for (const auto& row : v.rows) {
      s.WriteInteger(int32_t(row.size()));
      for (const RValue& e : row) SaveValue(s, e);
    }
  }
}

bool CVariableList::Load(CStream& s) {
  // Clearing first leaves the list empty when the tag is wrong. EnsureVariable merges a repeated
  // id into one variable, whose value and rows the later entry replaces. A negative count loads
  // nothing.
  Clear();
  if (s.ReadInteger() != 440) return false;
  int32_t count = s.ReadInteger();
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = s.ReadInteger();
    RVariable& v = EnsureVariable(id);
    LoadValue(s, v.value);
    int32_t nrows = s.ReadInteger();
    // Counts come from a file: grow as elements actually arrive, never up front.
    v.rows.clear();
    for (int32_t r = 0; r < nrows; ++r) {
      v.rows.emplace_back();
      int32_t n = s.ReadInteger();
      for (int32_t c = 0; c < n; ++c) {
        RValue e;
        LoadValue(s, e);
        v.rows.back().push_back(std::move(e));
      }
    }
  }
  return true;
}

// ---- names ----

namespace {

// Game variable names; a name's id is kFirstGameVariableId plus its entry.
NameTable& Names() {
  static NameTable t;
  return t;
}

struct BuiltinTable {
  std::vector<BuiltinVariable> entries;
  NameStore names;  // the entries' names
  NameIndex index;  // entry by name
  // The table is handed to the index so that the index can read an entry's name from its id.
  std::string_view operator()(int32_t id) const { return entries[size_t(id)].name; }
};

BuiltinTable& Builtins() {
  static BuiltinTable t;
  return t;
}

}  // namespace

int32_t GameVariableId(std::string_view name) {
  NameTable& t = Names();
  int32_t i = t.Find(name);
  if (i < 0) {
    // A new name takes the count before it is added, so the third name entered gets id 100002.
    i = t.Count();
    t.Add(name, false);
  }
  return kFirstGameVariableId + i;
}

int32_t VariableIdOfName(std::string_view name) {
  int32_t b = BuiltinVariableTable::Find(name);
  // A built-in name takes precedence. Built-in ids stay below 500, so they never meet game ids.
  return b >= 0 ? b : GameVariableId(name);
}

std::string VariableName(int32_t id) {
  if (id < kFirstGameVariableId) {
    if (id >= 0 && id < BuiltinVariableTable::Count()) return std::string(BuiltinVariableTable::Get(id).name);
    return "<unknown built-in variable>";
  }
  const NameTable& t = Names();
  const int32_t i = id - kFirstGameVariableId;
  if (i < t.Count()) return std::string(t.Name(i));
  return "<unknown variable>";
}

int32_t BuiltinVariableTable::Add(std::string_view name, BuiltinGetter get, BuiltinSetter set) {
  BuiltinTable& t = Builtins();
  // The size is checked before the push, so ids 0 through 499 fit.
  if (t.entries.size() >= size_t(kMaxBuiltinVariables)) {
    ShowError("INTERNAL ERROR: Adding too many variables", false);
    return -1;
  }
  if (t.entries.empty()) {
    t.entries.reserve(512);
    t.index.Reserve(512);
  }
  BuiltinVariable e;
  // Names are cut to 64 bytes and kept in the table's store, which keeps each entry's string_view
  // valid.
  e.name = t.names.Keep(name.substr(0, 64));
  e.get = get;
  e.set = set;
  e.writable = set != nullptr;
  t.entries.push_back(e);
  const int32_t id = int32_t(t.entries.size() - 1);
  t.index.Put(e.name, id, false, t);  // the first entry of a name wins
  return id;
}

int32_t BuiltinVariableTable::Find(std::string_view name) {
  const BuiltinTable& t = Builtins();
  return t.index.Find(name, t);
}

int32_t BuiltinVariableTable::Count() { return int32_t(Builtins().entries.size()); }

const BuiltinVariable& BuiltinVariableTable::Get(int32_t id) { return Builtins().entries[size_t(id)]; }

// ---- globals ----

std::vector<uint8_t> GlobalVariables::flags_(10000, 0);

CVariableList& GlobalVariables::List() {
  static CVariableList list;
  return list;
}

void GlobalVariables::Declare(int32_t id) {
  // The flags grow with 1000 spare slots, so declaring offset 10000 makes 11000 flags. The
  // variable is also created in the global list.
  if (id < kFirstGameVariableId) return;
  size_t k = size_t(id - kFirstGameVariableId);
  if (k >= flags_.size()) flags_.resize(k + 1000, 0);
  flags_[k] = 1;
  List().Ensure(id);
}

void GlobalVariables::Reset() {
  List().Clear();
  // Returns to the 10000 zero flags the vector starts with.
  flags_.assign(10000, 0);
}

void GlobalVariables::Save(CStream& s) {
  s.WriteInteger(700);
  List().Save(s);
  s.WriteInteger(int32_t(flags_.size()));
  for (uint8_t f : flags_) s.WriteBoolean(f != 0);
}

bool GlobalVariables::Load(CStream& s) {
  if (s.ReadInteger() != 700) return false;
  if (!List().Load(s)) return false;
  int32_t n = s.ReadInteger();
  std::vector<uint8_t> flags;
  // Flags grow as they arrive and are padded to 10000. flags_ is replaced only after the list has
  // loaded, so a failed list leaves the old flags in place.
  for (int32_t i = 0; i < n; ++i) flags.push_back(s.ReadBoolean() ? 1 : 0);
  if (flags.size() < 10000) flags.resize(10000, 0);
  flags_ = std::move(flags);
  return true;
}

}  // namespace kv
