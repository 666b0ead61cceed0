// Registration, ids, missing structures and the plain operations of each kind.
#include <cmath>
#include <map>

#include "ds_harness.h"
#include "script/function_table.h"

namespace kv::test {
namespace {

// Every function with its argument count.
const std::map<std::string, int> kFunctions = {
    {"ds_set_precision", 1},
    {"ds_stack_create", 0}, {"ds_stack_destroy", 1}, {"ds_stack_clear", 1},
    {"ds_stack_copy", 2}, {"ds_stack_size", 1}, {"ds_stack_empty", 1}, {"ds_stack_push", 2},
    {"ds_stack_pop", 1}, {"ds_stack_top", 1}, {"ds_stack_write", 1}, {"ds_stack_read", 2},
    {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1},
    {"ds_queue_copy", 2}, {"ds_queue_size", 1}, {"ds_queue_empty", 1},
    {"ds_queue_enqueue", 2}, {"ds_queue_dequeue", 1}, {"ds_queue_head", 1},
    {"ds_queue_tail", 1}, {"ds_queue_write", 1}, {"ds_queue_read", 2},
    {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1}, {"ds_list_copy", 2},
    {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", 2}, {"ds_list_insert", 3},
    {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2},
    {"ds_list_find_value", 2}, {"ds_list_sort", 2}, {"ds_list_shuffle", 1},
    {"ds_list_write", 1}, {"ds_list_read", 2},
    {"ds_map_create", 0}, {"ds_map_destroy", 1}, {"ds_map_clear", 1}, {"ds_map_copy", 2},
    {"ds_map_size", 1}, {"ds_map_empty", 1}, {"ds_map_add", 3}, {"ds_map_replace", 3},
    {"ds_map_delete", 2}, {"ds_map_exists", 2}, {"ds_map_find_value", 2},
    {"ds_map_find_previous", 2}, {"ds_map_find_next", 2}, {"ds_map_find_first", 1},
    {"ds_map_find_last", 1}, {"ds_map_write", 1}, {"ds_map_read", 2},
    {"ds_priority_create", 0}, {"ds_priority_destroy", 1}, {"ds_priority_clear", 1},
    {"ds_priority_copy", 2}, {"ds_priority_size", 1}, {"ds_priority_empty", 1},
    {"ds_priority_add", 3}, {"ds_priority_change_priority", 3},
    {"ds_priority_find_priority", 2}, {"ds_priority_delete_value", 2},
    {"ds_priority_delete_min", 1}, {"ds_priority_find_min", 1},
    {"ds_priority_delete_max", 1}, {"ds_priority_find_max", 1}, {"ds_priority_write", 1},
    {"ds_priority_read", 2},
    {"ds_grid_create", 2}, {"ds_grid_destroy", 1}, {"ds_grid_copy", 2},
    {"ds_grid_resize", 3}, {"ds_grid_width", 1}, {"ds_grid_height", 1},
    {"ds_grid_clear", 2}, {"ds_grid_set", 4}, {"ds_grid_add", 4}, {"ds_grid_multiply", 4},
    {"ds_grid_set_region", 6}, {"ds_grid_add_region", 6}, {"ds_grid_multiply_region", 6},
    {"ds_grid_set_disk", 5}, {"ds_grid_add_disk", 5}, {"ds_grid_multiply_disk", 5},
    {"ds_grid_set_grid_region", 8}, {"ds_grid_add_grid_region", 8},
    {"ds_grid_multiply_grid_region", 8}, {"ds_grid_get", 3}, {"ds_grid_get_sum", 5},
    {"ds_grid_get_max", 5}, {"ds_grid_get_min", 5}, {"ds_grid_get_mean", 5},
    {"ds_grid_get_disk_sum", 4}, {"ds_grid_get_disk_max", 4}, {"ds_grid_get_disk_min", 4},
    {"ds_grid_get_disk_mean", 4}, {"ds_grid_value_exists", 6}, {"ds_grid_value_x", 6},
    {"ds_grid_value_y", 6}, {"ds_grid_value_disk_exists", 5}, {"ds_grid_value_disk_x", 5},
    {"ds_grid_value_disk_y", 5}, {"ds_grid_shuffle", 1}, {"ds_grid_write", 1},
    {"ds_grid_read", 2},
};

// Calls a function with `argc` arguments, the first ones given, the rest the real 1.
RValue CallPadded(const std::string& name, int argc, std::vector<RValue> first) {
  // Looks the function up by name and fills argc slots with the given values first and 1.0 for the
  // rest; slots holds 16, above the largest count in kFunctions, 8.
  int32_t id = FunctionTable::Find(name);
  RValue slots[16];
  for (int i = 0; i < argc; ++i) slots[i] = i < int(first.size()) ? first[size_t(i)] : RValue(1.0);
  RValue result;
  FunctionTable::Get(id).handler(nullptr, nullptr, argc, result, slots);
  return result;
}

using Registration = DsTest;

// kFunctions is a std::map, so a name listed twice would shrink it; checking 110 catches that
// before each registered count is compared.
TEST_F(Registration, EveryFunctionIsThereWithItsArgumentCount) {
  EXPECT_EQ(kFunctions.size(), 110u);
  for (const auto& [name, argc] : kFunctions) {
    int32_t id = FunctionTable::Find(name);
    ASSERT_GE(id, 0) << name;
    EXPECT_EQ(FunctionTable::Get(id).argc, argc) << name;
  }
}

using Ids = DsTest;

// Stacks 0, 1, 2 and list 0 show that each kind numbers on its own; after 2 and 0 are destroyed
// the next creates take 0, then 2, the lowest free ids, and then 3.
TEST_F(Ids, LowestFreeIdIsReusedAndKindsAreIndependent) {
  EXPECT_EQ(CallReal("ds_stack_create"), 0);
  EXPECT_EQ(CallReal("ds_stack_create"), 1);
  EXPECT_EQ(CallReal("ds_stack_create"), 2);
  EXPECT_EQ(CallReal("ds_list_create"), 0);
  Call("ds_stack_destroy", {2});
  Call("ds_stack_destroy", {0});
  EXPECT_EQ(CallReal("ds_stack_create"), 0);
  EXPECT_EQ(CallReal("ds_stack_create"), 2);
  EXPECT_EQ(CallReal("ds_stack_create"), 3);
  EXPECT_TRUE(Errors().empty());
  // A destroyed id no longer answers; destroying it twice reports the second time.
  Call("ds_stack_destroy", {1});
  // The first destroy of 1 succeeds silently; this size query and the second destroy each add one
  // kNoStructure.
  Call("ds_stack_size", {1});
  Call("ds_stack_destroy", {1});
  EXPECT_EQ(Errors(), (std::vector<std::string>{kNoStructure, kNoStructure}));
}

// Lists 0, 1 and 2 exist but only 2 holds an element, so a size of 1 shows the id went to 2, and 0
// shows it went to 0.
TEST_F(Ids, IdsAreRoundedHalfToEven) {
  Call("ds_list_create");
  Call("ds_list_create");
  Call("ds_list_create");
  Call("ds_list_add", {2, "two"});
  EXPECT_EQ(CallReal("ds_list_size", {2.5}), 1);  // 2.5 -> 2
  EXPECT_EQ(CallReal("ds_list_size", {1.5}), 1);  // 1.5 -> 2
  EXPECT_EQ(CallReal("ds_list_size", {0.5}), 0);  // 0.5 -> 0
  EXPECT_TRUE(Errors().empty());
}

// Each function whose first argument is a structure id gets 7, an id never created here, with
// every other argument 1; functions without arguments, ds_set_precision and ds_grid_create are
// skipped. Each must give the real 0 and exactly one kNoStructure.
TEST_F(Ids, EveryFunctionReportsAMissingStructureAndReturnsZero) {
  for (const auto& [name, argc] : kFunctions) {
    if (argc == 0 || name == "ds_set_precision" || name == "ds_grid_create") continue;
    ClearErrors();
    RValue r = CallPadded(name, argc, {RValue(7.0)});
    EXPECT_TRUE(r.IsReal() && r.Real() == 0) << name;
    EXPECT_EQ(Errors(), std::vector<std::string>{kNoStructure}) << name;
  }
}

// Copy functions take the target first and the source second: here the target exists and the
// source 9 does not, and one kNoStructure is expected for each kind.
TEST_F(Ids, CopiesReportAMissingSourceAndLeaveTheTarget) {
  for (std::string kind : {"stack", "queue", "list", "map", "priority", "grid"}) {
    RValue id = kind == "grid" ? Call("ds_grid_create", {2, 2}) : Call("ds_" + kind + "_create");
    ClearErrors();
    CallPadded("ds_" + kind + "_copy", 2, {id, RValue(9.0)});
    EXPECT_EQ(Errors(), std::vector<std::string>{kNoStructure}) << kind;
  }
  ClearErrors();
  // Region functions of grids name their source as the second argument.
  CallPadded("ds_grid_set_grid_region", 8, {RValue(0.0), RValue(9.0)});
  EXPECT_EQ(Errors(), std::vector<std::string>{kNoStructure});
}

using Stacks = DsTest;

// Popping or reading an empty stack gives 0 and reports nothing, as the empty Errors at the end
// shows; the last value pushed, real or string, comes out first.
TEST_F(Stacks, PushPopTopAndEmpty) {
  double s = CallReal("ds_stack_create");
  EXPECT_EQ(CallReal("ds_stack_empty", {s}), 1);
  EXPECT_EQ(CallReal("ds_stack_pop", {s}), 0);
  EXPECT_EQ(CallReal("ds_stack_top", {s}), 0);
  Call("ds_stack_push", {s, 1});
  Call("ds_stack_push", {s, "two"});
  EXPECT_EQ(CallReal("ds_stack_size", {s}), 2);
  EXPECT_EQ(CallReal("ds_stack_empty", {s}), 0);
  EXPECT_EQ(CallText("ds_stack_top", {s}), "two");
  EXPECT_EQ(CallText("ds_stack_pop", {s}), "two");
  EXPECT_EQ(CallReal("ds_stack_pop", {s}), 1);
  EXPECT_EQ(CallReal("ds_stack_size", {s}), 0);
  double c = CallReal("ds_stack_create");
  Call("ds_stack_push", {s, 5});
  // The target comes first, so c receives s's contents, and clearing s afterwards leaves c's 5 in
  // place.
  Call("ds_stack_copy", {c, s});
  Call("ds_stack_clear", {s});
  EXPECT_EQ(CallReal("ds_stack_size", {s}), 0);
  EXPECT_EQ(CallReal("ds_stack_top", {c}), 5);
  EXPECT_TRUE(Errors().empty());
}

using Queues = DsTest;

TEST_F(Queues, FirstInFirstOut) {
  double q = CallReal("ds_queue_create");
  EXPECT_EQ(CallReal("ds_queue_dequeue", {q}), 0);
  EXPECT_EQ(CallReal("ds_queue_head", {q}), 0);
  EXPECT_EQ(CallReal("ds_queue_tail", {q}), 0);
  // Forty values in, then thirty rounds of one out and one in, keep the size at 40 and move the
  // head to 31 and the tail to 100 + 30.
  for (int i = 1; i <= 40; ++i) Call("ds_queue_enqueue", {q, i});
  EXPECT_EQ(CallReal("ds_queue_head", {q}), 1);
  EXPECT_EQ(CallReal("ds_queue_tail", {q}), 40);
  for (int i = 1; i <= 30; ++i) {
    ASSERT_EQ(CallReal("ds_queue_dequeue", {q}), i);
    Call("ds_queue_enqueue", {q, 100 + i});
  }
  EXPECT_EQ(CallReal("ds_queue_size", {q}), 40);
  EXPECT_EQ(CallReal("ds_queue_head", {q}), 31);
  EXPECT_EQ(CallReal("ds_queue_tail", {q}), 130);
  double c = CallReal("ds_queue_create");
  Call("ds_queue_copy", {c, q});
  Call("ds_queue_clear", {q});
  EXPECT_EQ(CallReal("ds_queue_empty", {q}), 1);
  EXPECT_EQ(CallReal("ds_queue_dequeue", {c}), 31);
  // c took all 40 of q's values before q was cleared, so one dequeue leaves 39.
  EXPECT_EQ(CallReal("ds_queue_size", {c}), 39);
  EXPECT_TRUE(Errors().empty());
}

using Lists = DsTest;

// Insert takes positions 0 up to the size, where it appends, so the list goes a, then a c, then a
// b c; a position past that, a negative one, or replace and delete at the size change nothing and
// report no error.
TEST_F(Lists, PositionsOutsideTheListDoNothing) {
  double l = CallReal("ds_list_create");
  Call("ds_list_add", {l, "a"});
  Call("ds_list_insert", {l, 1, "c"});   // pos = count appends
  Call("ds_list_insert", {l, 1, "b"});
  Call("ds_list_insert", {l, 4, "x"});   // beyond the end
  Call("ds_list_insert", {l, -1, "x"});
  Call("ds_list_replace", {l, 3, "x"});
  Call("ds_list_delete", {l, 3});
  Call("ds_list_delete", {l, -1});
  ASSERT_EQ(CallReal("ds_list_size", {l}), 3);
  EXPECT_EQ(CallText("ds_list_find_value", {l, 0}), "a");
  EXPECT_EQ(CallText("ds_list_find_value", {l, 1}), "b");
  EXPECT_EQ(CallText("ds_list_find_value", {l, 2}), "c");
  EXPECT_EQ(CallReal("ds_list_find_value", {l, 3}), 0);
  EXPECT_EQ(CallReal("ds_list_find_value", {l, -1}), 0);
  Call("ds_list_replace", {l, 0.5, "z"});  // 0.5 -> 0
  Call("ds_list_delete", {l, 1.5});        // 1.5 -> 2
  EXPECT_EQ(CallText("ds_list_find_value", {l, 0}), "z");
  // The delete at 1.5 removed c from index 2, leaving z and b.
  EXPECT_EQ(CallReal("ds_list_find_index", {l, "c"}), -1);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, "b"}), 1);
  EXPECT_TRUE(Errors().empty());
}

// Under the default precision 0.1 + 0.2 matches 0.3 and a difference of 1e-9 still matches, but
// 1e-7 does not; infinity matches itself, NaN matches nothing, and the string "1" never matches
// the real 1.
TEST_F(Lists, FindUsesThePrecision) {
  double l = CallReal("ds_list_create");
  Call("ds_list_add", {l, 0.1 + 0.2});
  Call("ds_list_add", {l, 1.0});
  Call("ds_list_add", {l, INFINITY});
  EXPECT_EQ(CallReal("ds_list_find_index", {l, 0.3}), 0);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, 1.000000001}), 1);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, 1.0000001}), -1);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, INFINITY}), 2);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, NAN}), -1);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, "1"}), -1);
  Call("ds_set_precision", {0});
  // With precision 0 the 0.3 still finds index 0, while 1.000001 no longer finds 1.0.
  EXPECT_EQ(CallReal("ds_list_find_index", {l, 0.3}), 0);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, 1.000001}), -1);
  Call("ds_set_precision", {-0.5});  // the absolute value counts
  // At precision 0.5, 0.7 lies within 0.5 of both 0.3 and 1.0, and index 0 comes back, so the
  // first match in list order wins; 1.45 is 1.15 from 0.3 but 0.45 from 1.0, giving 1.
  EXPECT_EQ(CallReal("ds_list_find_index", {l, 0.7}), 0);
  EXPECT_EQ(CallReal("ds_list_find_index", {l, 1.45}), 1);
}

// A flag of 0.5 sorts ascending and 0.4 descending; ascending, reals come before strings, so 3,
// "a", 1 becomes 1, 3, "a", and descending reverses that.
TEST_F(Lists, SortDirectionAndKinds) {
  double l = CallReal("ds_list_create");
  for (Arg a : {Arg(3), Arg("a"), Arg(1)}) Call("ds_list_add", {l, a.v});
  Call("ds_list_sort", {l, 0.5});
  EXPECT_EQ(CallReal("ds_list_find_value", {l, 0}), 1);
  EXPECT_EQ(CallReal("ds_list_find_value", {l, 1}), 3);
  EXPECT_EQ(CallText("ds_list_find_value", {l, 2}), "a");
  Call("ds_list_sort", {l, 0.4});
  EXPECT_EQ(CallText("ds_list_find_value", {l, 0}), "a");
  EXPECT_EQ(CallReal("ds_list_find_value", {l, 2}), 1);
  // Strings compare by bytes: upper case before lower case, a prefix first.
  Call("ds_list_clear", {l});
  for (const char* s : {"b", "B", "ab", "a", ""}) Call("ds_list_add", {l, s});
  Call("ds_list_sort", {l, 1});
  std::string order;
  for (int i = 0; i < 5; ++i) order += "[" + CallText("ds_list_find_value", {l, i}) + "]";
  // "" is a prefix of every string, "B" (0x42) precedes "a" (0x61), and "a" precedes "ab".
  EXPECT_EQ(order, "[][B][a][ab][b]");
}

TEST_F(Lists, EqualValuesKeepOrderAscendingAndReverseDescending) {
  // 1 and 1 + 1e-9 are equal under the default precision; each list is long enough to
  // take the fast path.
  for (bool ascending : {true, false}) {
    double l = CallReal("ds_list_create");
    for (int i = 0; i < 40; ++i) {
      // Even i add 1.0 and odd i add 5.0, each plus (i / 2) * 1e-10, so each group of 20 rises by
      // 1e-10 in insertion order.
      Call("ds_list_add", {l, (i % 2 ? 5.0 : 1.0) + (i / 2) * 1e-10});
    }
    Call("ds_list_sort", {l, ascending ? 1 : 0});
    // Ascending, positions 0..19 hold the 1.0 group in insertion order; descending, the 5.0 group
    // comes first and each group is reversed, so position 0 holds 5.0 + 19e-10, the last 5.0 value
    // added.
    for (int i = 0; i < 40; ++i) {
      double v = CallReal("ds_list_find_value", {l, i});
      int group = i / 20, k = i % 20;
      double base = (group == 0) == ascending ? 1.0 : 5.0;
      int rank = ascending ? k : 19 - k;
      EXPECT_DOUBLE_EQ(v, base + rank * 1e-10) << ascending << " " << i;
    }
  }
}

using Maps = DsTest;

// Keys may repeat: two adds under 5 make four entries, and find_value gives the one stored first;
// 5.000000001 finds 5 under the default precision, while the string "5" is another key.
TEST_F(Maps, RepeatedKeysAndNeighbours) {
  double m = CallReal("ds_map_create");
  EXPECT_EQ(CallReal("ds_map_find_first", {m}), 0);
  EXPECT_EQ(CallReal("ds_map_find_previous", {m, 5}), 0);
  Call("ds_map_add", {m, 5, "first"});
  Call("ds_map_add", {m, 5, "second"});
  Call("ds_map_add", {m, 2, "two"});
  Call("ds_map_add", {m, "k", "text"});
  EXPECT_EQ(CallReal("ds_map_size", {m}), 4);
  EXPECT_EQ(CallText("ds_map_find_value", {m, 5}), "first");
  EXPECT_EQ(CallReal("ds_map_find_value", {m, 6}), 0);
  EXPECT_EQ(CallReal("ds_map_exists", {m, 5.000000001}), 1);
  EXPECT_EQ(CallReal("ds_map_exists", {m, "5"}), 0);
  // Reals order before strings, so the first key is 2 and the last "k"; find_next from 5 skips its
  // duplicate, and from -100, not a key, gives the smallest key above it.
  EXPECT_EQ(CallReal("ds_map_find_first", {m}), 2);
  EXPECT_EQ(CallText("ds_map_find_last", {m}), "k");
  EXPECT_EQ(CallReal("ds_map_find_next", {m, 2}), 5);
  EXPECT_EQ(CallText("ds_map_find_next", {m, 5}), "k");
  EXPECT_EQ(CallReal("ds_map_find_next", {m, "k"}), 0);
  EXPECT_EQ(CallReal("ds_map_find_next", {m, -100}), 2);
  EXPECT_EQ(CallReal("ds_map_find_previous", {m, 2}), 0);
  EXPECT_EQ(CallReal("ds_map_find_previous", {m, 5}), 2);
  // "z" lies past every key, so its previous is "k"; "a" sorts before "k", so its previous is the
  // largest real, 5.
  EXPECT_EQ(CallText("ds_map_find_previous", {m, "z"}), "k");
  EXPECT_EQ(CallReal("ds_map_find_previous", {m, "a"}), 5);
  // replace changes only the entry stored first under 5, and the missing key 7 is not added, so
  // the size stays 4.
  Call("ds_map_replace", {m, 5, "changed"});
  Call("ds_map_replace", {m, 7, "none"});
  EXPECT_EQ(CallReal("ds_map_size", {m}), 4);
  EXPECT_EQ(CallText("ds_map_find_value", {m, 5}), "changed");
  // Delete removes the first entry under 5, which uncovers "second"; deleting the missing 99
  // changes nothing.
  Call("ds_map_delete", {m, 5});
  EXPECT_EQ(CallText("ds_map_find_value", {m, 5}), "second");
  Call("ds_map_delete", {m, 99});
  EXPECT_EQ(CallReal("ds_map_size", {m}), 3);
  double c = CallReal("ds_map_create");
  Call("ds_map_copy", {c, m});
  Call("ds_map_clear", {m});
  EXPECT_EQ(CallReal("ds_map_empty", {m}), 1);
  EXPECT_EQ(CallReal("ds_map_size", {c}), 3);
  EXPECT_TRUE(Errors().empty());
}

using Priorities = DsTest;

TEST_F(Priorities, TiesGoToTheEarliestStoredPair) {
  double p = CallReal("ds_priority_create");
  EXPECT_EQ(CallReal("ds_priority_delete_min", {p}), 0);
  EXPECT_EQ(CallReal("ds_priority_find_max", {p}), 0);
  Call("ds_priority_add", {p, "a", 2});
  Call("ds_priority_add", {p, "b", 1});
  Call("ds_priority_add", {p, "c", 1});
  // b and c share priority 1, and b, stored earlier, is the minimum.
  EXPECT_EQ(CallText("ds_priority_find_min", {p}), "b");
  EXPECT_EQ(CallText("ds_priority_delete_min", {p}), "b");
  // c moved into b's place; with a at 0 and c at 1 the minimum is c.
  EXPECT_EQ(CallText("ds_priority_find_min", {p}), "c");
  Call("ds_priority_add", {p, "d", 2});
  // d ties a at priority 2, and a, stored earlier, is the maximum.
  EXPECT_EQ(CallText("ds_priority_find_max", {p}), "a");
  Call("ds_priority_change_priority", {p, "c", 9});
  EXPECT_EQ(CallReal("ds_priority_find_priority", {p, "c"}), 9);
  EXPECT_EQ(CallReal("ds_priority_find_priority", {p, "zz"}), 0);
  EXPECT_EQ(CallText("ds_priority_delete_max", {p}), "c");
  Call("ds_priority_delete_value", {p, "a"});
  EXPECT_EQ(CallReal("ds_priority_size", {p}), 1);
  EXPECT_EQ(CallText("ds_priority_find_min", {p}), "d");
  double c = CallReal("ds_priority_create");
  Call("ds_priority_copy", {c, p});
  Call("ds_priority_clear", {p});
  EXPECT_EQ(CallReal("ds_priority_empty", {p}), 1);
  // The copy held only d, so deleting its maximum empties it.
  EXPECT_EQ(CallText("ds_priority_delete_max", {c}), "d");
  EXPECT_EQ(CallReal("ds_priority_empty", {c}), 1);
  EXPECT_TRUE(Errors().empty());
}

// Pairs are value then priority: the only real priority, 1000, is still the minimum, so strings
// rank above reals, and between the strings "b" ranks above "a".
TEST_F(Priorities, StringPrioritiesRankAboveReals) {
  double p = CallReal("ds_priority_create");
  Call("ds_priority_add", {p, 1, "b"});
  Call("ds_priority_add", {p, 2, 1000});
  Call("ds_priority_add", {p, 3, "a"});
  EXPECT_EQ(CallReal("ds_priority_find_min", {p}), 2);
  EXPECT_EQ(CallReal("ds_priority_find_max", {p}), 1);
}

}  // namespace
}  // namespace kv::test
