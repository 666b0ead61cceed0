// The path script functions called through the function table, as game code calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "resources/game_data.h"
#include "resources/path.h"
#include "runtime/instance.h"
#include "runtime/path_following.h"
#include "runtime/runtime_state.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/value.h"

namespace {

using kv::RValue;

// Messages received by the error hook, in order. Each test clears the list in SetUp, and
// ExpectOnlyError clears it after a match, so a test can assert that a call reported nothing.
std::vector<std::string> g_errors;

// Error hook for the whole run. It records every message and returns true for a non-fatal error
// and false for a fatal one.
bool CollectError(const std::string& message, bool fatal) {
  g_errors.push_back(message);
  return !fatal;
}

// Runs once before any test. It registers the path functions so FunctionTable::Find can locate
// them by name, and it routes reported errors into g_errors.
class PathFunctionsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    kv::RegisterPathFunctions();
    kv::SetErrorWindowHook(CollectError);
  }
};

// Adding the environment during static initialization puts it in place before the tests run; gtest
// takes ownership of the pointer.
const ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new PathFunctionsEnvironment);

// The converting constructor lets a braced list such as {0, 0.25} turn each number into an RValue
// argument; every argument in these tests is a real.
struct Arg {
  Arg(double d) : v(d) {}
  RValue v;
};

// Every test gets a fresh GameData in which index 0 is an open line of length 100 and index 1 is a
// table entry with no path, so indices 1 and beyond count as missing.
class PathFunctions : public ::testing::Test {
 protected:
  // The runtime and CInstance both point at game_, so script functions and PathStep read the same
  // path table.
  void SetUp() override {
    kv::Runtime().game = &game_;
    CInstanceGame(&game_);
    kv::ResetErrorReporting();
    g_errors.clear();
    // Path 0: the line (0, 0)-(100, 0), open; path 1 is a gap.
    auto p = std::make_unique<kv::CPath>();
    p->closed = false;
    // The second point has speed 50, so path_get_speed at position 0.5 gives the average, 75.
    p->points = {{0, 0, 100}, {100, 0, 50}};
    p->Rebuild();
    game_.paths.items.push_back(std::move(p));
    game_.paths.names.push_back("line");
    // A null item with an empty name is a gap: path_exists gives 0 and path_name gives
    // "<undefined>".
    game_.paths.items.emplace_back();
    game_.paths.names.emplace_back();
  }
  // Both game pointers are cleared so neither refers to game_ after the fixture is destroyed.
  void TearDown() override {
    kv::Runtime().game = nullptr;
    CInstanceGame(nullptr);
  }
  static void CInstanceGame(const kv::GameData* g) { kv::CInstance::SetGame(g); }

  // Looks the builtin up by name and expects the argument count to equal its registered argc. It
  // copies the arguments into a fixed array of kMaxArguments slots, so no call may pass more than
  // that. The handler gets self in both instance positions; an unknown name fails the test and
  // returns a default RValue.
  RValue Call(const char* name, std::initializer_list<Arg> args, kv::CInstance* self = nullptr) {
    const int32_t id = kv::FunctionTable::Find(name);
    if (id < 0) {
      ADD_FAILURE() << "no function " << name;
      return RValue();
    }
    const kv::BuiltinFunction& f = kv::FunctionTable::Get(id);
    EXPECT_EQ(f.argc, int32_t(args.size())) << name;
    RValue slots[kv::kMaxArguments];
    int32_t n = 0;
    for (const Arg& a : args) slots[n++] = a.v;
    RValue result;
    f.handler(self, self, n, result, slots);
    return result;
  }
  // Calls without an instance; a result that is not a real fails the test, but its Real() is still
  // returned.
  double Real(const char* name, std::initializer_list<Arg> args) {
    RValue r = Call(name, args);
    EXPECT_TRUE(r.IsReal()) << name;
    return r.Real();
  }
  std::string Text(const char* name, std::initializer_list<Arg> args) {
    RValue r = Call(name, args);
    EXPECT_TRUE(r.IsString()) << name;
    return r.String();
  }
  // Requires exactly one recorded error containing text, then empties the list so later checks
  // start clean; a different count ends the test.
  void ExpectOnlyError(const std::string& text) {
    ASSERT_EQ(g_errors.size(), 1u) << text;
    EXPECT_NE(g_errors[0].find(text), std::string::npos) << g_errors[0];
    g_errors.clear();
  }

  kv::GameData game_;
};

TEST_F(PathFunctions, Queries) {
  EXPECT_EQ(Real("path_exists", {0}), 1);
  EXPECT_EQ(Real("path_exists", {1}), 0);
  EXPECT_EQ(Real("path_exists", {-1}), 0);
  // The index is rounded, so 0.4 names path 0.
  EXPECT_EQ(Real("path_exists", {0.4}), 1);  // rounded
  EXPECT_EQ(Text("path_get_name", {0}), "line");
  EXPECT_EQ(Text("path_name", {1}), "<undefined>");
  EXPECT_EQ(Text("path_name", {5}), "<undefined>");
  EXPECT_EQ(Real("path_get_length", {0}), 100);
  EXPECT_EQ(Real("path_get_kind", {0}), 0);
  EXPECT_EQ(Real("path_get_closed", {0}), 0);
  // A path built without setting its precision reports 4.
  EXPECT_EQ(Real("path_get_precision", {0}), 4);
  EXPECT_EQ(Real("path_get_number", {0}), 2);
  EXPECT_EQ(Real("path_get_point_x", {0, 1}), 100);
  EXPECT_EQ(Real("path_get_point_speed", {0, 1}), 50);
  // An index past the points gives x 0, y 0 and speed 1.
  EXPECT_EQ(Real("path_get_point_x", {0, 2}), 0);
  EXPECT_EQ(Real("path_get_point_y", {0, -1}), 0);
  EXPECT_EQ(Real("path_get_point_speed", {0, 2}), 1);
  // Positions are fractions of the length: 0.25 of 100 pixels is x 25.
  EXPECT_EQ(Real("path_get_x", {0, 0.25}), 25);
  EXPECT_EQ(Real("path_get_y", {0, 0.25}), 0);
  EXPECT_EQ(Real("path_get_speed", {0, 0.5}), 75);
  EXPECT_TRUE(g_errors.empty());
}

// Functions other than duplicate, assign, append and delete ignore a missing path
// silently; its getters give -1.
TEST_F(PathFunctions, MissingPathIsIgnoredQuietly) {
  // Index 1 is a gap and 7 lies beyond the table; both give -1 without reporting.
  for (const char* g : {"path_get_length", "path_get_kind", "path_get_closed",
                        "path_get_precision", "path_get_number"})
    EXPECT_EQ(Real(g, {1}), -1) << g;
  for (const char* g : {"path_get_point_x", "path_get_point_y", "path_get_point_speed",
                        "path_get_x", "path_get_y", "path_get_speed"})
    EXPECT_EQ(Real(g, {7, 0}), -1) << g;
  // None of these edits may report an error or put a path into slot 1.
  Call("path_add_point", {1, 1, 2, 100});
  Call("path_insert_point", {1, 0, 1, 2, 100});
  Call("path_change_point", {1, 0, 1, 2, 100});
  Call("path_delete_point", {1, 0});
  Call("path_clear_points", {1});
  Call("path_reverse", {1});
  Call("path_mirror", {1});
  Call("path_flip", {1});
  Call("path_rotate", {1, 90});
  Call("path_scale", {1, 2, 2});
  Call("path_shift", {1, 2, 2});
  Call("path_set_kind", {1, 1});
  Call("path_set_closed", {1, 1});
  Call("path_set_precision", {1, 1});
  EXPECT_TRUE(g_errors.empty());
  EXPECT_FALSE(game_.paths.Exists(1));
}

TEST_F(PathFunctions, EditsRebuildAtOnce) {
  // Length trace: (0,0)-(100,0)-(100,100) is 200. Inserting (0,-100) at the front makes 300,
  // changing it to (0,-50) makes 250, and deleting it gives 200 again.
  Call("path_add_point", {0, 100, 100, 100});
  EXPECT_EQ(Real("path_get_length", {0}), 200);
  Call("path_insert_point", {0, 0, 0, -100, 100});
  EXPECT_EQ(Real("path_get_length", {0}), 300);
  Call("path_insert_point", {0, 9, 0, 0, 100});  // beyond the count: nothing
  EXPECT_EQ(Real("path_get_number", {0}), 4);
  Call("path_change_point", {0, 0, 0, -50, 100});
  EXPECT_EQ(Real("path_get_length", {0}), 250);
  Call("path_delete_point", {0, 0});
  EXPECT_EQ(Real("path_get_length", {0}), 200);
  // Closing adds the leg from (100,100) back to (0,0), which is sqrt(20000) long.
  Call("path_set_closed", {0, 0.5});
  EXPECT_EQ(Real("path_get_closed", {0}), 1);
  EXPECT_NEAR(Real("path_get_length", {0}), 200 + std::sqrt(20000.0), 1e-9);
  Call("path_set_kind", {0, 1});
  // A smooth closed path with precision 0 has no computed points, hence length 0.
  Call("path_set_precision", {0, 0});
  EXPECT_EQ(Real("path_get_length", {0}), 0);  // smooth, closed, no subdivision
  Call("path_set_precision", {0, 3.5});
  EXPECT_EQ(Real("path_get_precision", {0}), 4);  // halves to even
  Call("path_set_kind", {0, 0});
  // After the shift the points are (10,20), (110,20) and (110,120).
  Call("path_shift", {0, 10, 20});
  EXPECT_EQ(Real("path_get_point_x", {0, 0}), 10);
  EXPECT_EQ(Real("path_get_point_y", {0, 2}), 120);
  // Reversed, the points are (110,120), (110,20) and (10,20), so the first y is 120.
  Call("path_reverse", {0});
  EXPECT_EQ(Real("path_get_point_y", {0, 0}), 120);
  Call("path_mirror", {0});  // box 10..110: x -> 120 - x
  EXPECT_EQ(Real("path_get_point_x", {0, 0}), 10);
  EXPECT_EQ(Real("path_get_point_x", {0, 2}), 110);
  Call("path_flip", {0});  // box 20..120: y -> 140 - y
  EXPECT_EQ(Real("path_get_point_y", {0, 0}), 20);
  Call("path_scale", {0, 2, 1});  // around x 60
  EXPECT_EQ(Real("path_get_point_x", {0, 0}), -40);
  // The box is now -40..160 by 20..120, centred on (60,70), so a half turn takes (-40,20) to
  // (160,120).
  Call("path_rotate", {0, 180});
  EXPECT_NEAR(Real("path_get_point_x", {0, 0}), 160, 1e-9);
  EXPECT_NEAR(Real("path_get_point_y", {0, 0}), 120, 1e-9);
  Call("path_clear_points", {0});
  EXPECT_EQ(Real("path_get_number", {0}), 0);
  EXPECT_EQ(Real("path_get_length", {0}), 0);
  // With no points, the speed lookup gives 100.
  EXPECT_EQ(Real("path_get_speed", {0, 0.5}), 100);
  EXPECT_TRUE(g_errors.empty());
}

// New paths go to the end of the table, so they get indices 2 and 3 after the two fixture slots. A
// new path is empty, closed, has precision 4 and is named __newpath followed by its index.
TEST_F(PathFunctions, AddDuplicateAndDelete) {
  EXPECT_EQ(Real("path_add", {}), 2);
  EXPECT_EQ(Text("path_get_name", {2}), "__newpath2");
  EXPECT_EQ(Real("path_get_number", {2}), 0);
  EXPECT_EQ(Real("path_get_closed", {2}), 1);
  EXPECT_EQ(Real("path_get_precision", {2}), 4);

  EXPECT_EQ(Real("path_duplicate", {0}), 3);
  EXPECT_EQ(Text("path_get_name", {3}), "__newpath3");
  EXPECT_EQ(Real("path_get_length", {3}), 100);
  Call("path_add_point", {3, 100, 100, 100});
  EXPECT_EQ(Real("path_get_length", {0}), 100);  // the copy is independent

  // Duplicating the gap returns 0 and reports once; no slot is added, as the count of 4 shows.
  EXPECT_EQ(Real("path_duplicate", {1}), 0);
  ExpectOnlyError("Trying to duplicate non-existing path.");
  EXPECT_EQ(game_.paths.Count(), 4u);

  // path_delete returns 1 and leaves a gap in its place. Deleting the same index again returns 0
  // and reports an error.
  EXPECT_EQ(Real("path_delete", {3}), 1);
  EXPECT_EQ(Real("path_exists", {3}), 0);
  EXPECT_EQ(Text("path_get_name", {3}), "<undefined>");
  EXPECT_EQ(Real("path_delete", {3}), 0);
  ExpectOnlyError("Trying to delete non-existing path.");
  EXPECT_EQ(Real("path_add", {}), 4);  // indices are never reused
}

// path_assign into gap 1 returns 0 here and fills the slot with a copy of the line, including its
// open setting.
TEST_F(PathFunctions, AssignAndAppend) {
  // Into a gap: the slot gets a new path first.
  EXPECT_EQ(Real("path_assign", {1, 0}), 0);
  EXPECT_TRUE(g_errors.empty());
  EXPECT_EQ(Real("path_get_length", {1}), 100);
  EXPECT_EQ(Real("path_get_closed", {1}), 0);

  // The table has only 2 entries, so index 2 is out of range: the call reports and adds no slot.
  Call("path_assign", {2, 0});  // beyond the table
  ExpectOnlyError("Error assigning a path.");
  Call("path_assign", {0, 9});  // missing source
  ExpectOnlyError("Error assigning a path.");
  EXPECT_EQ(game_.paths.Count(), 2u);

  // Self-append doubles the points to (0,0), (100,0), (0,0), (100,0), which gives legs of 100 +
  // 100 + 100 = 300.
  Call("path_append", {0, 0});  // onto itself
  EXPECT_EQ(Real("path_get_number", {0}), 4);
  EXPECT_EQ(Real("path_get_length", {0}), 300);
  Call("path_append", {7, 0});
  ExpectOnlyError("Appending to non-existing path.");
  Call("path_append", {7, 7});  // the target is checked first
  ExpectOnlyError("Appending to non-existing path.");
  Call("path_append", {0, 7});
  ExpectOnlyError("Appending a non-existing path.");
  EXPECT_EQ(Real("path_get_number", {0}), 4);
}

// The arguments are path, speed, end action and absolute flag. An absolute start moves the
// instance onto the first point and sets scale 1 and orientation 0.
TEST_F(PathFunctions, StartAndEndFollowTheCallingInstance) {
  kv::CInstance inst(100001, 50, 60, -1);
  Call("path_start", {0, 10, 0, 1}, &inst);  // absolute
  EXPECT_EQ(inst.path_index, 0);
  EXPECT_EQ(inst.x, 0);
  EXPECT_EQ(inst.y, 0);
  EXPECT_EQ(inst.path_scale, 1);
  EXPECT_EQ(inst.path_orientation, 0);
  kv::PathStep(inst);
  EXPECT_NEAR(inst.x, 10, 1e-9);

  kv::CInstance rel(100002, 50, 60, -1);
  // A flag of 0.4 starts the path relative, so x stays 50 as the origin; the negative speed starts
  // the position at 1.
  Call("path_start", {0, -10, 3, 0.4}, &rel);  // relative, backwards, reverse at the ends
  EXPECT_EQ(rel.x, 50);
  EXPECT_EQ(rel.path_position, 1);
  EXPECT_EQ(rel.path_endaction, 3);
  EXPECT_EQ(rel.path_xstart, 50);

  // path_end only clears path_index.
  Call("path_end", {}, &rel);
  EXPECT_EQ(rel.path_index, -1);
  EXPECT_EQ(rel.path_speed, -10);  // speed and position stay
  EXPECT_EQ(rel.path_position, 1);

  // Starting on a gap leaves the instance without a path and reports nothing.
  Call("path_start", {1, 10, 0, 1}, &rel);  // a gap
  EXPECT_EQ(rel.path_index, -1);
  EXPECT_TRUE(g_errors.empty());
}

}  // namespace
