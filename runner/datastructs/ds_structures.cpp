#include "datastructs/ds_structures.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "base/random.h"
#include "base/stream.h"

namespace kv::ds {

namespace detail {
double g_precision = kDefaultPrecision;
}  // namespace detail

// ---- text form primitives ----

// int kind + real + int string length: the smallest a stored value can be.
constexpr uint64_t kMinValueBytes = 16;

void WriteValue(CStream& s, const RValue& v) {
  s.WriteInteger(v.Kind());
  s.WriteReal(v.Real());
  std::string_view t = v.Str();
  s.WriteInteger(int32_t(t.size()));
  if (!t.empty()) s.Write(t.data(), t.size());
}

RValue ReadValue(CStream& s) {
  int32_t kind = s.ReadInteger();
  double real = s.ReadReal();
  std::string text = s.ReadString();
  if (kind == RValue::kReal) return RValue(real);
  if (kind == RValue::kString) return RValue(std::string_view(text));
  throw ReadError("unknown value kind");
}

size_t ReadValueCount(CStream& s, size_t values_per_entry) {
  int32_t n = s.ReadInteger();
  if (n < 0) throw ReadError("negative count");
  if (uint64_t(n) * kMinValueBytes * values_per_entry > s.Remaining()) {
    throw ReadError("count larger than the data");
  }
  return size_t(n);
}

static std::vector<RValue> ReadValues(CStream& s, size_t n) {
  std::vector<RValue> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(ReadValue(s));
  return out;
}

// ---- stack ----

void CDS_Stack::WriteBody(CStream& s) const {
  s.WriteInteger(int32_t(items.size()));
  for (const RValue& v : items) WriteValue(s, v);
}

void CDS_Stack::ReadBody(CStream& s) {
  size_t n = ReadValueCount(s);
  items = ReadValues(s, n);
}

// ---- queue ----

void CDS_Queue::Enqueue(const RValue& v) {
  if (end == int64_t(array.size())) array.resize(array.size() + kGrowStep);
  array[size_t(end)] = v;
  ++end;
}

bool CDS_Queue::Dequeue(RValue& out) {
  if (end == head) return false;
  // The slot keeps its value: the text form writes dequeued entries too.
  out = array[size_t(head)];
  ++head;
  if (head >= 17 && 2 * head > end) {
    // Compaction copies the live values down; the entries above the new end keep what
    // they held, as the array keeps its length.
    for (int64_t i = 0; i < end - head; ++i) array[size_t(i)] = array[size_t(head + i)];
    end -= head;
    head = 0;
  }
  return true;
}

void CDS_Queue::WriteBody(CStream& s) const {
  s.WriteInteger(int32_t(end));
  s.WriteInteger(int32_t(head));
  s.WriteInteger(int32_t(array.size()));
  for (const RValue& v : array) WriteValue(s, v);
}

void CDS_Queue::ReadBody(CStream& s) {
  int32_t e = s.ReadInteger();
  int32_t h = s.ReadInteger();
  size_t n = ReadValueCount(s);
  // The live range must lie inside the array, or later operations would index outside.
  if (h < 0 || h > e || size_t(e) > n) throw ReadError("queue indices outside the array");
  std::vector<RValue> values = ReadValues(s, n);
  array = std::move(values);
  head = h;
  end = e;
}

// ---- list ----

int64_t CDS_List::FindIndex(const RValue& v) const {
  for (size_t i = 0; i < items.size(); ++i) {
    if (CompareValues(items[i], v) == 0) return int64_t(i);
  }
  return -1;
}

void InsertionSort(std::vector<RValue>& items, bool ascending) {
  for (size_t i = 1; i < items.size(); ++i) {
    for (size_t j = i; j >= 1; --j) {
      int c = CompareValues(items[j - 1], items[j]);
      if (ascending ? c <= 0 : c > 0) break;
      std::swap(items[j - 1], items[j]);
    }
  }
}

// Whether the comparison rule orders these values as a strict weak order, so that any
// stable sort gives exactly what the insertion sort gives. Strings and the order between
// kinds are always consistent; reals are when the groups of mutually close values are
// closed (every member within the precision of every other).
static bool ComparisonIsConsistent(const std::vector<RValue>& items) {
  std::vector<double> reals;
  reals.reserve(items.size());
  for (const RValue& v : items) {
    if (v.IsReal()) {
      if (std::isnan(v.Real())) return false;
      reals.push_back(v.Real());
    }
  }
  std::sort(reals.begin(), reals.end());
  const double p = Precision();
  if (p > 0) {
    size_t start = 0;
    for (size_t i = 1; i < reals.size(); ++i) {
      if (CompareReals(reals[i - 1], reals[i]) == 0) {
        if (CompareReals(reals[start], reals[i]) != 0) return false;
      } else {
        start = i;
      }
    }
  } else if (p == 0) {
    // The relative tolerance only stays transitive when no two distinct values are
    // close; then equal means identical.
    for (size_t i = 1; i < reals.size(); ++i) {
      if (reals[i - 1] != reals[i] && CompareReals(reals[i - 1], reals[i]) == 0) return false;
    }
  }
  return true;
}

void CDS_List::Sort(bool ascending) {
  if (items.size() < 2) return;
  if (items.size() <= 16 || !ComparisonIsConsistent(items)) {
    InsertionSort(items, ascending);
    return;
  }
  // The insertion sort keeps equal values in order when ascending and reverses them when
  // descending; under a strict weak order that is a stable ascending sort, reversed for
  // descending.
  std::stable_sort(items.begin(), items.end(),
                   [](const RValue& a, const RValue& b) { return CompareValues(a, b) < 0; });
  if (!ascending) std::reverse(items.begin(), items.end());
}

void CDS_List::Shuffle() {
  const size_t n = items.size();
  if (n == 0) return;
  RandomGenerator& rng = Random();
  for (uint64_t k = 0; k < uint64_t(n) * 8; ++k) {
    uint32_t i = rng.NextInt(uint32_t(n));
    uint32_t j = rng.NextInt(uint32_t(n));
    std::swap(items[i], items[j]);
  }
}

void CDS_List::WriteBody(CStream& s) const {
  s.WriteInteger(int32_t(items.size()));
  for (const RValue& v : items) WriteValue(s, v);
}

void CDS_List::ReadBody(CStream& s) {
  size_t n = ReadValueCount(s);
  items = ReadValues(s, n);
}

// ---- map ----

void CDS_Map::Clear() {
  exact_ = false;
  tree_.clear();
  keys_.clear();
  values_.clear();
}

int64_t CDS_Map::Lower(const RValue& key) const {
  int64_t lo = 0, hi = int64_t(keys_.size()) - 1;
  while (hi - lo + 1 >= 8) {
    int64_t mid = (lo + hi) / 2;
    if (CompareValues(keys_[size_t(mid)], key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (int64_t i = lo; i <= hi; ++i) {
    if (CompareValues(keys_[size_t(i)], key) >= 0) return i;
  }
  return -1;
}

int64_t CDS_Map::Upper(const RValue& key) const {
  int64_t lo = 0, hi = int64_t(keys_.size()) - 1;
  while (hi - lo + 1 >= 8) {
    int64_t mid = (lo + hi) / 2;
    if (CompareValues(keys_[size_t(mid)], key) > 0) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  for (int64_t i = hi; i >= lo; --i) {
    if (CompareValues(keys_[size_t(i)], key) <= 0) return i;
  }
  return -1;
}

void CDS_Map::SwitchToArray() {
  keys_.clear();
  values_.clear();
  // Reserved before anything moves out of the tree: the copies below cannot fail.
  keys_.reserve(tree_.size() + 1);
  values_.reserve(tree_.size() + 1);
  for (auto& kv : tree_) {
    keys_.push_back(kv.first.v);
    values_.push_back(std::move(kv.second));
  }
  tree_.clear();
  exact_ = true;
}

void CDS_Map::Add(const RValue& key, const RValue& value) {
  if (!exact_) {
    auto it = tree_.upper_bound(ProbeOf(key));
    bool fits = !IsNaNValue(key);
    if (fits && it != tree_.end() && StrictLess(it->first.v, key)) fits = false;
    if (fits && it != tree_.begin() && StrictLess(key, std::prev(it)->first.v)) fits = false;
    if (fits) {
      tree_.emplace_hint(it, Key(key), value);
      return;
    }
    // The pair belongs after a key that is numerically larger but within the precision:
    // the sequence stops being plainly sorted, so keep it as the array it really is.
    size_t pos = size_t(std::distance(tree_.begin(), it));
    SwitchToArray();
    InsertAt(pos, key, value);
    return;
  }
  InsertAt(size_t(Upper(key) + 1), key, value);
}

void CDS_Map::InsertAt(size_t pos, const RValue& key, const RValue& value) {
  // Both arrays get their room first, so that running out of memory leaves them paired.
  keys_.reserve(keys_.size() + 1);
  values_.reserve(values_.size() + 1);
  keys_.insert(keys_.begin() + ptrdiff_t(pos), key);
  values_.insert(values_.begin() + ptrdiff_t(pos), value);
}

bool CDS_Map::Replace(const RValue& key, const RValue& value) {
  if (!exact_) {
    auto it = tree_.lower_bound(ProbeOf(key));
    if (it == tree_.end() || CompareValues(it->first.v, key) != 0) return false;
    it->second = value;
    return true;
  }
  int64_t i = Lower(key);
  if (i < 0 || CompareValues(keys_[size_t(i)], key) != 0) return false;
  values_[size_t(i)] = value;
  return true;
}

bool CDS_Map::Delete(const RValue& key) {
  if (!exact_) {
    auto it = tree_.lower_bound(ProbeOf(key));
    if (it == tree_.end() || CompareValues(it->first.v, key) != 0) return false;
    tree_.erase(it);
    return true;
  }
  int64_t i = Lower(key);
  if (i < 0 || CompareValues(keys_[size_t(i)], key) != 0) return false;
  keys_.erase(keys_.begin() + i);
  values_.erase(values_.begin() + i);
  return true;
}

const RValue* CDS_Map::Find(const RValue& key) const {
  if (!exact_) {
    auto it = tree_.lower_bound(ProbeOf(key));
    if (it == tree_.end() || CompareValues(it->first.v, key) != 0) return nullptr;
    return &it->second;
  }
  int64_t i = Lower(key);
  if (i < 0 || CompareValues(keys_[size_t(i)], key) != 0) return nullptr;
  return &values_[size_t(i)];
}

const RValue* CDS_Map::Previous(const RValue& key) const {
  if (!exact_) {
    // Without a key that is not less, every key is less and the last one answers.
    auto it = tree_.lower_bound(ProbeOf(key));
    if (it == tree_.begin()) return nullptr;
    return &std::prev(it)->first.v;
  }
  int64_t i = Lower(key);
  int64_t j = i < 0 ? int64_t(keys_.size()) - 1 : i - 1;
  return j >= 0 ? &keys_[size_t(j)] : nullptr;
}

const RValue* CDS_Map::Next(const RValue& key) const {
  if (!exact_) {
    auto it = tree_.upper_bound(ProbeOf(key));
    return it == tree_.end() ? nullptr : &it->first.v;
  }
  size_t j = size_t(Upper(key) + 1);
  return j < keys_.size() ? &keys_[j] : nullptr;
}

const RValue* CDS_Map::First() const {
  if (!exact_) return tree_.empty() ? nullptr : &tree_.begin()->first.v;
  return keys_.empty() ? nullptr : &keys_.front();
}

const RValue* CDS_Map::Last() const {
  if (!exact_) return tree_.empty() ? nullptr : &std::prev(tree_.end())->first.v;
  return keys_.empty() ? nullptr : &keys_.back();
}

void CDS_Map::Assign(std::vector<RValue>&& keys, std::vector<RValue>&& values) {
  bool sorted = true;
  for (size_t i = 0; i < keys.size() && sorted; ++i) {
    if (IsNaNValue(keys[i]) || (i > 0 && StrictLess(keys[i], keys[i - 1]))) sorted = false;
  }
  if (!sorted) {
    Clear();
    keys_ = std::move(keys);
    values_ = std::move(values);
    exact_ = true;
    return;
  }
  Tree tree;
  for (size_t i = 0; i < keys.size(); ++i) {
    tree.emplace_hint(tree.end(), Key(std::move(keys[i])), std::move(values[i]));
  }
  Clear();
  tree_.swap(tree);
}

void CDS_Map::WriteBody(CStream& s) const {
  s.WriteInteger(int32_t(Size()));
  if (!exact_) {
    for (const auto& kv : tree_) WriteValue(s, kv.first.v);
    for (const auto& kv : tree_) WriteValue(s, kv.second);
  } else {
    for (const RValue& k : keys_) WriteValue(s, k);
    for (const RValue& v : values_) WriteValue(s, v);
  }
}

void CDS_Map::ReadBody(CStream& s) {
  size_t n = ReadValueCount(s, 2);
  std::vector<RValue> keys = ReadValues(s, n);
  std::vector<RValue> values = ReadValues(s, n);
  Assign(std::move(keys), std::move(values));
}

// ---- priority queue ----

CDS_Priority::CDS_Priority() : index_(IndexLess{&priorities_}) {}

void CDS_Priority::Index(size_t i) {
  if (IsNaNValue(priorities_[i])) {
    ++nan_count_;
  } else {
    index_.insert(uint32_t(i));
  }
}

void CDS_Priority::Unindex(size_t i) {
  if (IsNaNValue(priorities_[i])) {
    --nan_count_;
  } else {
    index_.erase(uint32_t(i));
  }
}

void CDS_Priority::Rebuild() {
  index_.clear();
  nan_count_ = 0;
  try {
    for (size_t i = 0; i < priorities_.size(); ++i) Index(i);
  } catch (...) {
    // Out of memory: an empty queue rather than pairs the index does not know.
    Clear();
    throw;
  }
}

void CDS_Priority::Clear() {
  values_.clear();
  priorities_.clear();
  index_.clear();
  nan_count_ = 0;
}

void CDS_Priority::Assign(const CDS_Priority& o) {
  if (&o == this) return;
  values_ = o.values_;
  priorities_ = o.priorities_;
  Rebuild();
}

void CDS_Priority::Add(const RValue& value, const RValue& priority) {
  values_.reserve(values_.size() + 1);
  priorities_.reserve(priorities_.size() + 1);
  values_.push_back(value);
  priorities_.push_back(priority);
  try {
    Index(priorities_.size() - 1);
  } catch (...) {
    values_.pop_back();
    priorities_.pop_back();
    throw;
  }
}

int64_t CDS_Priority::FindValue(const RValue& value) const {
  for (size_t i = 0; i < values_.size(); ++i) {
    if (CompareValues(values_[i], value) == 0) return int64_t(i);
  }
  return -1;
}

void CDS_Priority::SetPriority(size_t i, const RValue& priority) {
  const bool was_nan = IsNaNValue(priorities_[i]), is_nan = IsNaNValue(priority);
  if (!was_nan && !is_nan) {
    // The entry's node is reused, so a change never needs memory.
    auto node = index_.extract(uint32_t(i));
    priorities_[i] = priority;
    index_.insert(std::move(node));
  } else if (was_nan && !is_nan) {
    priorities_[i] = priority;
    try {
      index_.insert(uint32_t(i));
    } catch (...) {
      priorities_[i] = RValue(NAN);
      throw;
    }
    --nan_count_;
  } else {
    Unindex(i);
    priorities_[i] = priority;
    if (is_nan) ++nan_count_;
  }
}

void CDS_Priority::Remove(size_t i) {
  const size_t last = values_.size() - 1;
  Unindex(i);
  if (i != last) {
    // The last pair's index node moves with it to its new position.
    const bool nan = IsNaNValue(priorities_[last]);
    decltype(index_)::node_type node;
    if (!nan) node = index_.extract(uint32_t(last));
    values_[i] = std::move(values_[last]);
    priorities_[i] = std::move(priorities_[last]);
    values_.pop_back();
    priorities_.pop_back();
    if (!nan) {
      node.value() = uint32_t(i);
      index_.insert(std::move(node));
    }
    return;
  }
  values_.pop_back();
  priorities_.pop_back();
}

int64_t CDS_Priority::ScanMin() const {
  size_t best = 0;
  for (size_t i = 1; i < priorities_.size(); ++i) {
    if (CompareValues(priorities_[i], priorities_[best]) < 0) best = i;
  }
  return int64_t(best);
}

int64_t CDS_Priority::ScanMax() const {
  size_t best = 0;
  for (size_t i = 1; i < priorities_.size(); ++i) {
    if (CompareValues(priorities_[i], priorities_[best]) > 0) best = i;
  }
  return int64_t(best);
}

// The scan from position 0 keeps the earliest of equal priorities. The index gives the
// earliest position of the smallest priority; the two agree unless another priority is
// within the precision of that smallest one, which only the next distinct priority can be.
int64_t CDS_Priority::MinIndex() const {
  if (values_.empty()) return -1;
  if (nan_count_ > 0) return ScanMin();
  uint32_t first = *index_.begin();
  const RValue& m = priorities_[first];
  auto next = index_.upper_bound(PosProbe{&m, INT64_MAX});
  if (next != index_.end() && CompareValues(priorities_[*next], m) == 0) return ScanMin();
  return first;
}

int64_t CDS_Priority::MaxIndex() const {
  if (values_.empty()) return -1;
  if (nan_count_ > 0) return ScanMax();
  const RValue& m = priorities_[*std::prev(index_.end())];
  auto first = index_.lower_bound(PosProbe{&m, -1});
  if (first != index_.begin() && CompareValues(priorities_[*std::prev(first)], m) == 0) {
    return ScanMax();
  }
  return *first;
}

void CDS_Priority::WriteBody(CStream& s) const {
  s.WriteInteger(int32_t(values_.size()));
  for (const RValue& p : priorities_) WriteValue(s, p);
  for (const RValue& v : values_) WriteValue(s, v);
}

void CDS_Priority::ReadBody(CStream& s) {
  size_t n = ReadValueCount(s, 2);
  std::vector<RValue> priorities = ReadValues(s, n);
  std::vector<RValue> values = ReadValues(s, n);
  priorities_ = std::move(priorities);
  values_ = std::move(values);
  Rebuild();
}

}  // namespace kv::ds
