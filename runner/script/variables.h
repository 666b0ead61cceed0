// Variables of game code: RVariable (a value plus optional 1D/2D array rows), the ordered
// CVariableList with an O(1) index by id, the variable name table, the global variables
// with their `globalvar` flags, and the table of built-in variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/value.h"

namespace kv {

class CStream;
class CInstanceBase;

// Index of array elements: index 0 is the plain value; otherwise row = index / 32000,
// column = index % 32000.
inline constexpr int32_t kArrayRowSize = 32000;
inline constexpr int32_t kFirstGameVariableId = 100000;
inline constexpr int32_t kMaxBuiltinVariables = 500;

struct RVariable {
  int32_t id = 0;
  RValue value;
  std::vector<std::vector<RValue>> rows;

  // The element at an index, or nullptr when it does not exist.
  const RValue* Find(int64_t index) const {
    if (index == 0) return &value;
    size_t row = size_t(index / kArrayRowSize), col = size_t(index % kArrayRowSize);
    if (row >= rows.size() || col >= rows[row].size()) return nullptr;
    return &rows[row][col];
  }
  RValue* Find(int64_t index) {
    return const_cast<RValue*>(static_cast<const RVariable*>(this)->Find(index));
  }
  // The same by row and column (row 0, column 0 is the plain value).
  const RValue* Find2(size_t row, size_t col) const {
    if ((row | col) == 0) return &value;
    if (row >= rows.size() || col >= rows[row].size()) return nullptr;
    return &rows[row][col];
  }
  RValue* Find2(size_t row, size_t col) {
    return const_cast<RValue*>(static_cast<const RVariable*>(this)->Find2(row, col));
  }
  RValue& Ensure2(size_t row, size_t col) {
    if ((row | col) == 0) return value;
    if (row < rows.size() && col < rows[row].size()) return rows[row][col];
    return Grow2(row, col);
  }
  // Ensure2 of an element that does not exist yet.
  RValue& Grow2(size_t row, size_t col);
  // The element at an index, created (with the rows and columns before it) if needed.
  RValue& Ensure(int64_t index) {
    if (index == 0) return value;
    size_t row = size_t(index / kArrayRowSize), col = size_t(index % kArrayRowSize);
    if (row >= rows.size()) rows.resize(row + 1);
    auto& r = rows[row];
    if (col >= r.size()) r.resize(col + 1);
    return r[col];
  }
};

class CVariableList {
 public:
  CVariableList() = default;
  CVariableList(const CVariableList& o) { Assign(o); }
  CVariableList& operator=(const CVariableList& o) {
    if (this != &o) Assign(o);
    return *this;
  }
  CVariableList(CVariableList&&) noexcept = default;
  CVariableList& operator=(CVariableList&&) noexcept = default;

  size_t Count() const { return vars_.size(); }
  // Variables in the order they were added.
  const RVariable& At(size_t i) const { return vars_[i]; }
  RVariable& At(size_t i) { return vars_[i]; }

  RVariable* FindVariable(int32_t id) {
    uint32_t k = Key(id);
    if (k < index_.size()) {
      int32_t p = index_[k];
      return p >= 0 ? &vars_[size_t(p)] : nullptr;
    }
    return unindexed_ ? FindSlow(id) : nullptr;
  }
  const RVariable* FindVariable(int32_t id) const {
    return const_cast<CVariableList*>(this)->FindVariable(id);
  }
  // Finds or appends the variable.
  RVariable& EnsureVariable(int32_t id) {
    RVariable* v = FindVariable(id);
    return v ? *v : Append(id);
  }

  // Set(id, index, value): stores, creating the variable and array cells as needed.
  void Set(int32_t id, int64_t index, const RValue& value) { EnsureVariable(id).Ensure(index) = value; }
  // Get(id, index): the value, or nullptr when the variable or element does not exist
  // (the treat-uninitialised-as-zero rule is the caller's business).
  const RValue* Get(int32_t id, int64_t index) const {
    const RVariable* v = FindVariable(id);
    return v ? v->Find(index) : nullptr;
  }
  // Get with the treat-uninitialised-as-zero setting applied: a missing variable or
  // element then reads as found with the real 0.
  bool Read(int32_t id, int64_t index, RValue& out) const;
  void Ensure(int32_t id) { EnsureVariable(id); }
  void Assign(const CVariableList& other);
  void Clear() {
    vars_.clear();
    index_.clear();
    unindexed_ = 0;
  }

  // Saved form: Integer 440, count, then per variable id, value, rows.
  void Save(CStream& s) const;
  // False on a wrong version (the list is then empty); throws ReadError when short.
  bool Load(CStream& s);

 private:
  static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
  // Game variable ids (from 100000) index the list directly; the index only grows as far
  // as the ids an instance actually uses, so thousands of instances with a few variables
  // each keep their indexes small and in cache. An id far beyond what the list's size
  // warrants (only damaged saved data makes those) is searched instead, so that such ids
  // cannot make every list huge; so are built-in ids, which also only come from saved data.
  static constexpr size_t kIndexFloor = 4096;
  static uint32_t Key(int32_t id) {
    if (id >= kFirstGameVariableId) {
      uint32_t k = uint32_t(id - kFirstGameVariableId);
      return k < (1u << 24) ? k : kNoKey;
    }
    return kNoKey;
  }
  RVariable& Append(int32_t id);
  RVariable* FindSlow(int32_t id);

  std::vector<RVariable> vars_;
  std::vector<int32_t> index_;  // key -> position in vars_, -1 when absent
  size_t unindexed_ = 0;        // variables only FindSlow finds
};

void SaveValue(CStream& s, const RValue& v);
void LoadValue(CStream& s, RValue& v);

// ---- variable names ----

// The id of a name: a built-in variable's id, or the name's id in the variable name
// table (entering it when new).
int32_t VariableIdOfName(std::string_view name);
// The id of a name in the variable name table only (entering it when new).
int32_t GameVariableId(std::string_view name);
// The name of an id; "<unknown built-in variable>" / "<unknown variable>" when unknown.
std::string VariableName(int32_t id);

// ---- built-in variables ----

// Getter: (instance, index, result); setter: (instance, index, value). Both report success.
using BuiltinGetter = bool (*)(CInstanceBase* inst, int32_t index, RValue& result);
using BuiltinSetter = bool (*)(CInstanceBase* inst, int32_t index, const RValue& value);

struct BuiltinVariable {
  std::string_view name;  // kept for the whole run
  BuiltinGetter get = nullptr;
  BuiltinSetter set = nullptr;
  bool writable = false;
};

class BuiltinVariableTable {
 public:
  // Appends an entry; its id is its position. The 501st entry is refused with
  // "INTERNAL ERROR: Adding too many variables" (returns -1).
  static int32_t Add(std::string_view name, BuiltinGetter get, BuiltinSetter set);
  static int32_t Find(std::string_view name);  // -1 when not a built-in variable
  static int32_t Count();
  static const BuiltinVariable& Get(int32_t id);
};

// ---- global variables ----

class GlobalVariables {
 public:
  static CVariableList& List();
  static bool IsDeclared(int32_t id) {
    uint32_t k = uint32_t(id - kFirstGameVariableId);
    return k < flags_.size() && flags_[k];
  }
  // Declares an id `globalvar` (ids below 100000 are ignored).
  static void Declare(int32_t id);
  static const std::vector<uint8_t>& Flags() { return flags_; }
  // Empties the list and clears every flag (game start and restart).
  static void Reset();
  // Saved form: Integer 700, the list, the flag count and the flags.
  static void Save(CStream& s);
  static bool Load(CStream& s);

 private:
  static std::vector<uint8_t> flags_;
};

}  // namespace kv
