// Data structures used from game code, through the compiler and interpreter.
#include "ds_harness.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/general_functions.h"
#include "script/instance_base.h"

namespace kv::test {
namespace {

// Holds every line the debug message hook receives during a test; SetUp clears it, so each test
// sees only its own output.
std::string g_output;

void CollectLine(const std::string& line) { g_output += line + "\n"; }

class GameCode : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    g_output.clear();
    // With the hook set, show_debug_message lines land in g_output; TearDown resets it to nullptr
    // before the base teardown, so no later test writes here.
    SetDebugMessageHook(CollectLine);
  }
  void TearDown() override {
    SetDebugMessageHook(nullptr);
    DsTest::TearDown();
  }
  std::string Run(const std::string& text) {
    CCode code(text, CodeKind::kProgram);
    // If compiling fails, the recorded error text becomes a test failure and the error state is
    // cleared, so the next test does not inherit it; the run is skipped and the result is empty.
    if (!code.Compile()) {
      ADD_FAILURE() << RecordedErrorText();
      ClearErrorState();
      return "";
    }
    CInstanceBase self;
    RValue result;
    RunAndReport(&self, &self, &code, result);
    // Returns all lines collected since SetUp, not only those from this call.
    return g_output;
  }
};

TEST_F(GameCode, ListsMapsAndTextsRoundTrip) {
  std::string out = Run(R"(
    var l, m, t, k, g;
    l = ds_list_create();
    ds_list_add(l, 3); ds_list_add(l, "a"); ds_list_add(l, 1);
    ds_list_sort(l, 1);
    show_debug_message(string(ds_list_find_value(l, 0)) + ds_list_find_value(l, 2));
    t = ds_list_write(l);
    show_debug_message(t);
    ds_list_clear(l);
    ds_list_read(l, t);
    show_debug_message(ds_list_size(l));
    m = ds_map_create();
    ds_map_add(m, "hp", 10); ds_map_add(m, "ammo", 5); ds_map_add(m, "gold", 7);
    k = ds_map_find_first(m);
    while (is_string(k)) {
      show_debug_message(k + "=" + string(ds_map_find_value(m, k)));
      k = ds_map_find_next(m, k);
    }
    g = ds_grid_create(3, 3);
    ds_grid_set_region(g, 0, 0, 2, 2, 2);
    ds_grid_add_disk(g, 1, 1, 1, 1);
    show_debug_message(ds_grid_get_sum(g, 0, 0, 2, 2));
  )");
  // Sorting puts 1 and 3 before "a", giving "1a". The list text is a kind word, count 3, then each
  // value: kind, an 8-byte real, a string length, then the string bytes. Map keys come out sorted.
  // The grid sum is 18 for nine cells of 2, plus 1 for each of the 5 cells that the disk of radius
  // 1 at (1,1) adds to, making 23.
  EXPECT_EQ(out,
            "1a\n"
            "2D01000003000000"
            "00000000" "000000000000F03F" "00000000"
            "00000000" "0000000000000840" "00000000"
            "01000000" "0000000000000000" "01000000" "61\n"
            "3\n"
            "ammo=5\ngold=7\nhp=10\n"
            "23\n");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GameCode, AMissingStructureIsReportedAndTheCodeGoesOn) {
  std::string out = Run(R"(
    ds_list_add(7, 1);
    show_debug_message(ds_list_size(7));
    show_debug_message("after");
  )");
  EXPECT_EQ(out, "0\nafter\n");
  // Each of the two calls on id 7 reports kNoStructure; the size call still yields 0, and the code
  // goes on.
  EXPECT_EQ(Errors(), (std::vector<std::string>{kNoStructure, kNoStructure}));
}

}  // namespace
}  // namespace kv::test
