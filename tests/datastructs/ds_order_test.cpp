// The fast paths (tree maps, indexed priority queues, library sorts) against plain
// array implementations of the same rules, on values chosen to sit
// within the precision of each other, where the two could part ways.
#include <cmath>
#include <random>

#include "datastructs/ds_compare.h"
#include "datastructs/ds_structures.h"
#include "ds_harness.h"
#include "base/random.h"
#include "base/stream.h"

namespace kv::test {
namespace {

using ds::CompareValues;

std::string Show(const RValue& v) {
  if (v.IsString()) return "'" + v.String() + "'";
  char buf[40];
  // %.17g prints enough digits to tell apart reals that differ only below the precision.
  std::snprintf(buf, sizeof buf, "%.17g", v.Real());
  return buf;
}

bool Same(const RValue& a, const RValue& b) {
  if (a.IsString() != b.IsString()) return false;
  if (a.IsString()) return a.Str() == b.Str();
  // Exact equality, not the tolerant comparison, so the tolerance cannot hide a different pick;
  // two NaNs count as the same.
  return a.Real() == b.Real() || (std::isnan(a.Real()) && std::isnan(b.Real()));
}

// Values that crowd around a few points: reals within fractions of the precision of each
// other, exact repeats, a NaN now and then, and a few strings.
RValue CrowdedValue(std::mt19937& rng, bool allow_nan) {
  // Picks 0..7 give strings (8 in 100), 8..9 give NaN when allowed, and the rest give reals.
  int pick = int(rng() % 100);
  if (pick < 8) {
    // Texts that share their first bytes, end inside or beyond 8 bytes, or hold a 0 byte.
    static const std::string_view kTexts[] = {"a", "b", "ab", std::string_view("ab\0c", 4),
                                              "abcdefg", "abcdefgh", "abcdefgh1", "abcdefgh2"};
    return RValue(kTexts[rng() % 8]);
  }
  if (allow_nan && pick < 10) return RValue(NAN);
  double base = double(rng() % 3);
  // Steps run from -1.6e-8 to 1.6e-8 in 0.4e-8, so with precision 1e-8 both 0 and 1.6e-8 are equal
  // to 0.8e-8 but not to each other: equality within the precision is not transitive.
  double step = double(int(rng() % 9) - 4) * 0.4e-8;
  return RValue(base + step);
}

double PickPrecision(std::mt19937& rng) {
  // 1e-8 is listed twice, so it is drawn 2 times in 5.
  const double kChoices[] = {1e-8, 1e-8, 0.0, 1e-9, 0.5};
  return kChoices[rng() % 5];
}

// ---- lists ----

void LiteralSort(std::vector<RValue>& a, bool ascending) {
  for (size_t i = 1; i < a.size(); ++i) {
    for (size_t j = i; j >= 1; --j) {
      int c = CompareValues(a[j - 1], a[j]);
      // Ascending moves an item only past strictly greater ones, keeping equal items in order;
      // descending also moves it past equal ones, so later equals end up first.
      bool swap = ascending ? c > 0 : c <= 0;
      if (!swap) break;
      std::swap(a[j - 1], a[j]);
    }
  }
}

TEST_F(DsTest, ListSortMatchesTheInsertionSort) {
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    ds::SetPrecision(PickPrecision(rng));
    ds::CDS_List list;
    size_t n = 17 + rng() % 60;
    // Odd rounds use whole and quarter values 0..19.25 with many exact repeats; every eighth round
    // also allows NaN.
    bool crowded = round % 2 == 0;
    for (size_t i = 0; i < n; ++i) {
      list.items.push_back(crowded ? CrowdedValue(rng, round % 8 == 0)
                                   : RValue(double(rng() % 20) + (rng() % 2 ? 0.25 : 0)));
    }
    std::vector<RValue> expect = list.items;
    bool ascending = rng() % 2;
    LiteralSort(expect, ascending);
    list.Sort(ascending);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(Same(list.items[i], expect[i]))
          << "round " << round << " at " << i << ": " << Show(list.items[i]) << " vs "
          << Show(expect[i]);
    }
  }
}

TEST_F(DsTest, ListShuffleDrawsTwoPositionsPerSwapEightTimesTheCount) {
  double l = CallReal("ds_list_create");
  for (int i = 0; i < 10; ++i) Call("ds_list_add", {l, i});
  Random().seed = 12345;
  Call("ds_list_shuffle", {l});
  RandomGenerator g;
  g.seed = 12345;
  std::vector<int> expect = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Eighty swaps, eight per item, each drawing two positions in turn.
  for (int k = 0; k < 80; ++k) {
    uint32_t i = g.NextInt(10);
    uint32_t j = g.NextInt(10);
    std::swap(expect[i], expect[j]);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(CallReal("ds_list_find_value", {l, i}), expect[size_t(i)]);
  EXPECT_EQ(Random().seed, g.seed);
}

// ---- maps ----

struct LiteralMap {
  // Kept sorted by the tolerant comparison, with repeated keys allowed.
  std::vector<RValue> keys, values;
  int64_t Lower(const RValue& k) const {
    int64_t lo = 0, hi = int64_t(keys.size()) - 1;
    // The binary search narrows to fewer than 8 keys before the linear scan; with a non-transitive
    // comparison where the scan starts decides which of several near-equal keys is returned.
    while (hi - lo + 1 >= 8) {
      int64_t mid = (lo + hi) / 2;
      if (CompareValues(keys[size_t(mid)], k) < 0) lo = mid + 1; else hi = mid;
    }
    // First key not below k, or -1 if every key is below it.
    for (int64_t i = lo; i <= hi; ++i) if (CompareValues(keys[size_t(i)], k) >= 0) return i;
    return -1;
  }
  int64_t Upper(const RValue& k) const {
    int64_t lo = 0, hi = int64_t(keys.size()) - 1;
    while (hi - lo + 1 >= 8) {
      int64_t mid = (lo + hi) / 2;
      if (CompareValues(keys[size_t(mid)], k) > 0) hi = mid - 1; else lo = mid;
    }
    // Last key not above k, scanning down from the narrowed end.
    for (int64_t i = hi; i >= lo; --i) if (CompareValues(keys[size_t(i)], k) <= 0) return i;
    return -1;
  }
  int64_t FindEqual(const RValue& k) const {
    int64_t i = Lower(k);
    return i >= 0 && CompareValues(keys[size_t(i)], k) == 0 ? i : -1;
  }
};

// A null result becomes a default value, matched against the reference's default for "not found".
RValue OrZero(const RValue* p) { return p ? *p : RValue(); }

void RunMapScenario(uint32_t seed, bool crowded, bool& went_literal) {
  std::mt19937 rng(seed);
  ds::CDS_Map map;
  LiteralMap ref;
  ds::SetPrecision(1e-8);
  for (int op = 0; op < 3000; ++op) {
    // About once in 200 operations the precision changes, so stored keys are then compared under a
    // new tolerance.
    if (rng() % 200 == 0) ds::SetPrecision(PickPrecision(rng));
    RValue key = crowded ? CrowdedValue(rng, rng() % 50 == 0) : RValue(double(rng() % 200));
    RValue val{double(op)};
    int what = int(rng() % 10);
    SCOPED_TRACE("seed " + std::to_string(seed) + " op " + std::to_string(op) + " key " +
                 Show(key));
    if (what < 4) {
      map.Add(key, val);
      // New keys go after every key that compares at most equal, so repeats join the end of their
      // run.
      int64_t pos = ref.Upper(key) + 1;
      ref.keys.insert(ref.keys.begin() + pos, key);
      ref.values.insert(ref.values.begin() + pos, val);
    } else if (what == 4) {
      int64_t i = ref.FindEqual(key);
      ASSERT_EQ(map.Delete(key), i >= 0);
      if (i >= 0) {
        ref.keys.erase(ref.keys.begin() + i);
        ref.values.erase(ref.values.begin() + i);
      }
    } else if (what == 5) {
      int64_t i = ref.FindEqual(key);
      ASSERT_EQ(map.Replace(key, val), i >= 0);
      if (i >= 0) ref.values[size_t(i)] = val;
    } else if (what == 6) {
      int64_t i = ref.FindEqual(key);
      ASSERT_TRUE(Same(OrZero(map.Find(key)), i >= 0 ? ref.values[size_t(i)] : RValue()));
    } else if (what == 7) {
      int64_t i = ref.Lower(key);
      // The key before the lower bound; when no key is at least `key`, the last key.
      int64_t j = i < 0 ? int64_t(ref.keys.size()) - 1 : i - 1;
      ASSERT_TRUE(Same(OrZero(map.Previous(key)), j >= 0 ? ref.keys[size_t(j)] : RValue()));
    } else if (what == 8) {
      size_t j = size_t(ref.Upper(key) + 1);
      ASSERT_TRUE(Same(OrZero(map.Next(key)), j < ref.keys.size() ? ref.keys[j] : RValue()));
    } else {
      ASSERT_EQ(map.Size(), ref.keys.size());
      if (!ref.keys.empty()) {
        ASSERT_TRUE(Same(*map.First(), ref.keys.front()));
        ASSERT_TRUE(Same(*map.Last(), ref.keys.back()));
      }
    }
  }
  // The whole stored sequence, as the text form writes it.
  CStream got, expect;
  // The text form writes the count, every key and then every value, so comparing bytes checks the
  // whole stored order.
  map.WriteBody(got);
  expect.WriteInteger(int32_t(ref.keys.size()));
  for (const RValue& k : ref.keys) ds::WriteValue(expect, k);
  for (const RValue& v : ref.values) ds::WriteValue(expect, v);
  ASSERT_EQ(got.Bytes(), expect.Bytes());
  // Reports whether the map ended in its array mode; the two tests below expect plain keys never
  // to reach it and crowded keys to reach it in at least one run.
  went_literal = map.literal_mode();
}

TEST_F(DsTest, MapMatchesTheArraySearchesWithSeparateKeys) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    bool literal = false;
    RunMapScenario(seed, false, literal);
    EXPECT_FALSE(literal) << "plain keys should stay in the tree";
  }
}

TEST_F(DsTest, MapMatchesTheArraySearchesWithCrowdedKeys) {
  int literal_runs = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    bool literal = false;
    RunMapScenario(100 + seed, true, literal);
    literal_runs += literal;
  }
  EXPECT_GT(literal_runs, 0) << "the scenarios should reach the array mode";
}

// ---- priority queues ----

struct LiteralPriority {
  std::vector<RValue> values, priorities;
  // Strict comparison keeps the earliest of equal priorities; an empty queue gives -1.
  int64_t Scan(bool max) const {
    if (values.empty()) return -1;
    size_t best = 0;
    for (size_t i = 1; i < priorities.size(); ++i) {
      int c = CompareValues(priorities[i], priorities[best]);
      if (max ? c > 0 : c < 0) best = i;
    }
    return int64_t(best);
  }
  void Remove(size_t i) {
    // The last item moves into the freed slot, so the queue must move the same item for later
    // indices to agree.
    if (i + 1 < values.size()) {
      values[i] = values.back();
      priorities[i] = priorities.back();
    }
    values.pop_back();
    priorities.pop_back();
  }
};

TEST_F(DsTest, PriorityQueueMatchesTheScans) {
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    std::mt19937 rng(seed);
    // Every fourth seed uses precision 0, so only exact ties count as equal.
    ds::SetPrecision(seed % 4 == 0 ? 0.0 : 1e-8);
    ds::CDS_Priority pq;
    LiteralPriority ref;
    bool crowded = seed % 2 == 0;
    for (int op = 0; op < 3000; ++op) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " op " + std::to_string(op));
      RValue pri = crowded ? CrowdedValue(rng, rng() % 40 == 0) : RValue(double(rng() % 50));
      RValue val{double(rng() % 300)};
      int what = int(rng() % 10);
      if (what < 4) {
        pq.Add(val, pri);
        ref.values.push_back(val);
        ref.priorities.push_back(pri);
      } else if (what < 6) {
        bool max = what == 5;
        int64_t i = ref.Scan(max);
        // The index is compared, not just the priority, so ties must resolve to the same item.
        int64_t got = max ? pq.MaxIndex() : pq.MinIndex();
        ASSERT_EQ(got, i);
        if (i >= 0) {
          pq.Remove(size_t(i));
          ref.Remove(size_t(i));
        }
      } else if (what == 6) {
        int64_t i = pq.FindValue(val);
        if (i >= 0) {
          pq.SetPriority(size_t(i), pri);
          ref.priorities[size_t(i)] = pri;
        }
      } else if (what == 7) {
        int64_t i = pq.FindValue(val);
        if (i >= 0) {
          pq.Remove(size_t(i));
          ref.Remove(size_t(i));
        }
      } else {
        ASSERT_EQ(pq.MinIndex(), ref.Scan(false));
        ASSERT_EQ(pq.MaxIndex(), ref.Scan(true));
      }
      ASSERT_EQ(pq.Size(), ref.values.size());
    }
    // Storage order must match item for item, not only the set of items.
    for (size_t i = 0; i < ref.values.size(); ++i) {
      ASSERT_TRUE(Same(pq.ValueAt(i), ref.values[i]));
      ASSERT_TRUE(Same(pq.PriorityAt(i), ref.priorities[i]));
    }
  }
}

TEST_F(DsTest, PriorityScanKeepsTheFirstOfClosePriorities) {
  // With precision 1, 0.8 counts as equal to 1.5 but 0 does not: the scan from the front
  // keeps 1.5 over 0.8 and then takes 0. The smallest number is not always the answer.
  Call("ds_set_precision", {1});
  double p = CallReal("ds_priority_create");
  Call("ds_priority_add", {p, "x", 1.5});
  Call("ds_priority_add", {p, "y", 0.8});
  // 0.8 is within 1 of 1.5, so it is not smaller and "x" stays.
  EXPECT_EQ(CallText("ds_priority_find_min", {p}), "x");
  Call("ds_priority_add", {p, "z", 0});
  // 0 is more than 1 below 1.5, so "z" replaces "x".
  EXPECT_EQ(CallText("ds_priority_find_min", {p}), "z");
  EXPECT_EQ(CallText("ds_priority_find_max", {p}), "x");
}

}  // namespace
}  // namespace kv::test
