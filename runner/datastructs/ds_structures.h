// The six data structure classes of game code. They hold script values and keep exactly
// the orders that game code can observe (through results and through the text forms),
// while the hot operations stay fast: maps keep a balanced tree, priority queues an
// ordered index beside their stored order, grids one flat array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "datastructs/ds_compare.h"
#include "script/value.h"

namespace kv {
class CStream;
}

namespace kv::ds {

// Kind numbers that lead each text form.
inline constexpr int32_t kStackKind = 101;
inline constexpr int32_t kQueueKind = 201;
inline constexpr int32_t kListKind = 301;
inline constexpr int32_t kMapKind = 401;
inline constexpr int32_t kPriorityKind = 501;
inline constexpr int32_t kGridKind = 601;

// Value arrays grow by this many entries when an addition finds them full.
inline constexpr size_t kGrowStep = 16;

// The most cells one grid may hold (2 GiB of values); larger sizes are refused.
inline constexpr int64_t kMaxGridCells = int64_t(1) << 27;

// ---- text form primitives ----

// A value as its text form stores it: int kind, real part, string part.
void WriteValue(CStream& s, const RValue& v);
// Reads one value; throws ReadError when the bytes end early or the kind is unknown.
RValue ReadValue(CStream& s);
// Reads a count of values and checks that the remaining bytes can hold that many
// values (each takes at least 16 bytes), so that a hostile count never allocates.
size_t ReadValueCount(CStream& s, size_t values_per_entry = 1);

// ---- stack ----

class CDS_Stack {
 public:
  std::vector<RValue> items;  // index 0 is the bottom

  void WriteBody(CStream& s) const;
  // Replaces the content from the bytes after the kind number (throws ReadError).
  void ReadBody(CStream& s);
};

// ---- queue ----

class CDS_Queue {
 public:
  // The whole array, live values at [head, end); dequeued values and never-filled
  // entries stay in it, since the text form writes the array as it is.
  std::vector<RValue> array;
  int64_t head = 0;
  int64_t end = 0;

  int64_t Size() const { return end - head; }
  void Clear() { head = end = 0; }
  void Enqueue(const RValue& v);
  // False when empty (nothing changes).
  bool Dequeue(RValue& out);

  void WriteBody(CStream& s) const;
  void ReadBody(CStream& s);
};

// ---- list ----

class CDS_List {
 public:
  std::vector<RValue> items;

  int64_t FindIndex(const RValue& v) const;
  void Sort(bool ascending);
  void Shuffle();

  void WriteBody(CStream& s) const;
  void ReadBody(CStream& s);
};

// The literal insertion sort of lists (exported for tests that compare against it).
void InsertionSort(std::vector<RValue>& items, bool ascending);

// ---- map ----

// Keys in a sorted sequence, repeats allowed; a new pair goes after every key that is less
// than or equal to its key. While the sequence is sorted without any tolerance (the normal
// case), a balanced tree answers every search exactly as a binary search over the array
// would. Keys closer together than the precision can make an insertion land out of plain
// numeric order; from then on the map keeps the array itself and searches it literally.
class CDS_Map {
 public:
  CDS_Map() = default;
  CDS_Map(const CDS_Map&) = default;
  CDS_Map& operator=(const CDS_Map&) = default;
  CDS_Map(CDS_Map&&) noexcept = default;
  CDS_Map& operator=(CDS_Map&&) noexcept = default;

  size_t Size() const { return exact_ ? keys_.size() : tree_.size(); }
  void Clear();
  void Add(const RValue& key, const RValue& value);
  bool Replace(const RValue& key, const RValue& value);
  bool Delete(const RValue& key);
  // The value of the first pair with an equal key, or nullptr.
  const RValue* Find(const RValue& key) const;
  // Keys around a key (nullptr when there is none).
  const RValue* Previous(const RValue& key) const;
  const RValue* Next(const RValue& key) const;
  const RValue* First() const;
  const RValue* Last() const;

  // Whether the map has switched to searching its array literally.
  bool literal_mode() const { return exact_; }

  void WriteBody(CStream& s) const;
  void ReadBody(CStream& s);

 private:
  // A stored key with the first 8 bytes of its text in the node (big-endian, zero
  // padded), so that most comparisons of text keys never touch the text itself.
  struct Key {
    RValue v;
    uint64_t prefix;
    explicit Key(const RValue& k) : v(k), prefix(PrefixOf(k)) {}
    explicit Key(RValue&& k) : v(std::move(k)), prefix(PrefixOf(v)) {}
  };
  struct Probe {
    const RValue& v;
    uint64_t prefix;
  };
  static uint64_t PrefixOf(const RValue& k) {
    uint64_t p = 0;
    std::string_view t = k.Str();
    for (size_t i = 0; i < t.size() && i < 8; ++i) p |= uint64_t(uint8_t(t[i])) << (56 - 8 * i);
    return p;
  }
  // The comparison rule, with the prefixes deciding between two texts when they differ.
  template <class A, class B>
  static int Compare(const A& a, const B& b) {
    if (a.v.IsString() && b.v.IsString() && a.prefix != b.prefix) {
      return a.prefix < b.prefix ? -1 : 1;
    }
    return CompareValues(a.v, b.v);
  }
  static Probe ProbeOf(const RValue& k) { return Probe{k, PrefixOf(k)}; }
  struct TreeLess {
    using is_transparent = void;
    bool operator()(const Key& a, const Key& b) const {
      if (a.v.IsString() && b.v.IsString() && a.prefix != b.prefix) return a.prefix < b.prefix;
      return StrictLess(a.v, b.v);
    }
    // Boundary predicates under the comparison rule: "stored key is less than the
    // probe" for lower bounds, "stored key is greater" for upper bounds.
    bool operator()(const Key& stored, const Probe& p) const { return Compare(stored, p) < 0; }
    bool operator()(const Probe& p, const Key& stored) const { return Compare(stored, p) > 0; }
  };
  using Tree = std::multimap<Key, RValue, TreeLess>;

  // Array searches: first index whose key is not less, last index whose key is not
  // greater; -1 when none.
  int64_t Lower(const RValue& key) const;
  int64_t Upper(const RValue& key) const;
  void SwitchToArray();
  void InsertAt(size_t pos, const RValue& key, const RValue& value);
  void Assign(std::vector<RValue>&& keys, std::vector<RValue>&& values);

  bool exact_ = false;
  Tree tree_;
  std::vector<RValue> keys_;
  std::vector<RValue> values_;
};

// ---- priority queue ----

// Pairs in their stored order (removal moves the last pair into the gap), which the text
// form and the tie rules expose. An ordered index over (priority, position) finds the
// minimum and maximum in logarithmic time; when priorities lie within the precision of
// the extreme one (or are NaN) the answer depends on the scan order, and the queue scans
// its pairs the literal way instead.
class CDS_Priority {
 public:
  CDS_Priority();
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;

  size_t Size() const { return values_.size(); }
  const RValue& ValueAt(size_t i) const { return values_[i]; }
  const RValue& PriorityAt(size_t i) const { return priorities_[i]; }

  void Clear();
  void Assign(const CDS_Priority& o);
  void Add(const RValue& value, const RValue& priority);
  // First position holding an equal value, or -1.
  int64_t FindValue(const RValue& value) const;
  void SetPriority(size_t i, const RValue& priority);
  void Remove(size_t i);
  // Position of the minimum / maximum priority (earliest among ties), -1 when empty.
  int64_t MinIndex() const;
  int64_t MaxIndex() const;

  void WriteBody(CStream& s) const;
  void ReadBody(CStream& s);

 private:
  struct PosProbe {
    const RValue* priority;
    int64_t pos;
  };
  struct IndexLess {
    using is_transparent = void;
    const std::vector<RValue>* pri;
    bool Less(const RValue& a, int64_t ia, const RValue& b, int64_t ib) const {
      if (StrictLess(a, b)) return true;
      if (StrictLess(b, a)) return false;
      return ia < ib;
    }
    bool operator()(uint32_t a, uint32_t b) const { return Less((*pri)[a], a, (*pri)[b], b); }
    bool operator()(uint32_t a, const PosProbe& q) const {
      return Less((*pri)[a], a, *q.priority, q.pos);
    }
    bool operator()(const PosProbe& q, uint32_t b) const {
      return Less(*q.priority, q.pos, (*pri)[b], b);
    }
  };

  void Index(size_t i);
  void Unindex(size_t i);
  void Rebuild();
  int64_t ScanMin() const;
  int64_t ScanMax() const;

  std::vector<RValue> values_;
  std::vector<RValue> priorities_;
  std::set<uint32_t, IndexLess> index_;
  size_t nan_count_ = 0;
};

// ---- grid ----

enum class CellOp { kSet, kAdd, kMultiply };

// Combines a value into a cell: set; add (reals add, strings join, any other pair sets);
// multiply (reals multiply, any other pair leaves the cell). False, with the cell
// unchanged, when a join would exceed the longest string a value may hold.
bool ApplyCell(CellOp op, RValue& cell, const RValue& v);

class CDS_Grid {
 public:
  int64_t width = 0;
  int64_t height = 0;
  std::vector<RValue> cells;  // column by column: cell (x, y) at x * height + y

  RValue& At(int64_t x, int64_t y) { return cells[size_t(x * height + y)]; }
  const RValue& At(int64_t x, int64_t y) const { return cells[size_t(x * height + y)]; }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }

  // Whether a size may be allocated (not negative, within kMaxGridCells).
  static bool SizeAllowed(int64_t w, int64_t h);
  void Create(int64_t w, int64_t h);
  void Resize(int64_t w, int64_t h);
  void Shuffle();

  // Region and disk operations; false when some join was skipped for its length.
  bool ApplyRegion(CellOp op, int64_t x1, int64_t y1, int64_t x2, int64_t y2, const RValue& v);
  bool ApplyDisk(CellOp op, double xm, double ym, double r, const RValue& v);
  // Combines a region of `src` (which may be this grid) into this grid at (xpos, ypos).
  bool ApplyGridRegion(CellOp op, const CDS_Grid& src, int64_t x1, int64_t y1, int64_t x2,
                       int64_t y2, int64_t xpos, int64_t ypos);

  // Statistics over the cells holding reals.
  struct Stats {
    double sum = 0;
    double max = -100000000.0;
    double min = 100000000.0;
    int64_t count = 0;
    double Mean() const { return count ? sum / double(count) : 0.0; }
  };
  Stats RegionStats(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const;
  Stats DiskStats(double xm, double ym, double r) const;

  // The first cell (x ascending, then y ascending) holding an equal value.
  struct Match {
    bool found = false;
    int64_t x = 0;
    int64_t y = 0;
  };
  Match FindInRegion(int64_t x1, int64_t y1, int64_t x2, int64_t y2, const RValue& v) const;
  Match FindInDisk(double xm, double ym, double r, const RValue& v) const;

  void WriteBody(CStream& s) const;
  void ReadBody(CStream& s);
};

}  // namespace kv::ds
