// Maps with a million additions and look-ups, and region operations on a 1000 x 1000
// grid, called through the registered handlers and through game code.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "datastructs/ds_functions.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/instance_base.h"

namespace {

using kv::RValue;

// Looks up the builtin by name once, so each timed call goes straight to its handler without a
// table search.
struct Handler {
  kv::BuiltinHandler fn;
  explicit Handler(const char* name)
      : fn(kv::FunctionTable::Get(kv::FunctionTable::Find(name)).handler) {}
  RValue operator()(RValue* args, int32_t n) const {
    RValue r;
    // Both instance pointers are passed as null; the handler's result comes back through r.
    fn(nullptr, nullptr, n, r, args);
    return r;
  }
};

// Registration runs once per process, though several benchmarks call Setup before looking
// functions up by name.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  kv::RegisterDataStructureFunctions();
}

// Keys in a scrambled order, so that the map does not just append.
double Key(int64_t i, bool scrambled) {
  // i stays below a million and the product fits in 64 bits, so each key lies in 0..1000002; for
  // example i = 1 gives 2654435761 % 1000003 = 427799.
  return scrambled ? double((uint64_t(i) * 2654435761u) % 1000003u) : double(i);
}

void MapAddFind(benchmark::State& state, bool scrambled, bool text_keys) {
  Setup();
  Handler create("ds_map_create"), destroy("ds_map_destroy"), add("ds_map_add"),
      find("ds_map_find_value");
  const int64_t n = 1000000;
  std::vector<RValue> keys;
  keys.reserve(n);
  // Keys are built before the timed loop, so formatting text keys such as "key427799" is not
  // measured.
  for (int64_t i = 0; i < n; ++i) {
    double k = Key(i, scrambled);
    keys.push_back(text_keys ? RValue(std::string_view("key" + std::to_string(int64_t(k))))
                             : RValue(k));
  }
  for (auto _ : state) {
    // create takes no arguments; the one-element array only gives it a valid pointer.
    RValue none[1];
    RValue id = create(none, 0);
    RValue args[3];
    // args[0] keeps the map id for add, find and destroy; add uses all three slots, find the first
    // two, destroy the first.
    args[0] = id;
    for (int64_t i = 0; i < n; ++i) {
      args[1] = keys[size_t(i)];
      args[2] = RValue(double(i));
      add(args, 3);
    }
    double sum = 0;
    for (int64_t i = 0; i < n; ++i) {
      args[1] = keys[size_t(i)];
      // Summing the found values keeps the look-ups from being dropped; DoNotOptimize then keeps
      // the sum.
      sum += find(args, 2).Real();
    }
    benchmark::DoNotOptimize(sum);
    destroy(args, 1);
  }
  // Each iteration counts n additions plus n look-ups.
  state.SetItemsProcessed(state.iterations() * 2 * n);
}

void BM_MapAddFindSequential(benchmark::State& s) { MapAddFind(s, false, false); }
void BM_MapAddFindScrambled(benchmark::State& s) { MapAddFind(s, true, false); }
void BM_MapAddFindTextKeys(benchmark::State& s) { MapAddFind(s, true, true); }
BENCHMARK(BM_MapAddFindSequential)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapAddFindScrambled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapAddFindTextKeys)->Unit(benchmark::kMillisecond);

// One region operation over a whole 1000 x 1000 grid.
void GridRegion(benchmark::State& state, const char* name, int argc) {
  Setup();
  Handler create("ds_grid_create"), destroy("ds_grid_destroy"), op(name);
  RValue size[2] = {RValue(1000.0), RValue(1000.0)};
  RValue id = create(size, 2);
  // The rectangle 0,0 to 999,999 covers the whole grid; get_sum is called with five arguments, so
  // it never sees the value 1.0, and slots 6 and 7 stay default unless argc is 8.
  RValue args[8] = {id, RValue(0.0), RValue(0.0), RValue(999.0), RValue(999.0), RValue(1.0)};
  if (argc == 8) {
    // set_grid_region: the grid onto itself, shifted by one cell.
    args[1] = id;
    args[2] = RValue(0.0);
    args[3] = RValue(0.0);
    // A 0..998 rectangle moved by one cell ends on cell 999, the last one, so the shifted copy
    // stays inside the grid.
    args[4] = RValue(998.0);
    args[5] = RValue(998.0);
    args[6] = RValue(1.0);
    args[7] = RValue(1.0);
  }
  // The same grid is reused across iterations, so add_region keeps raising the same cells.
  for (auto _ : state) benchmark::DoNotOptimize(op(args, argc));
  destroy(&id, 1);
  // Counted as a million cells per iteration for every operation, the shifted copy included.
  state.SetItemsProcessed(state.iterations() * 1000000);
}

void BM_GridAddRegion(benchmark::State& s) { GridRegion(s, "ds_grid_add_region", 6); }
void BM_GridGetSum(benchmark::State& s) { GridRegion(s, "ds_grid_get_sum", 5); }
void BM_GridSetGridRegionShifted(benchmark::State& s) {
  GridRegion(s, "ds_grid_set_grid_region", 8);
}
BENCHMARK(BM_GridAddRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridGetSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridSetGridRegionShifted)->Unit(benchmark::kMillisecond);

// The same work written as game code.
void GameCode(benchmark::State& state, const char* text, int64_t items) {
  Setup();
  // Script functions get their own once-only flag, apart from Setup's data structure registration.
  static bool script_functions = false;
  if (!script_functions) {
    script_functions = true;
    kv::RegisterScriptFunctions();
  }
  // Compiled once before timing; a compile error skips the benchmark with the recorded error text.
  kv::CCode code(text, kv::CodeKind::kProgram);
  if (!code.Compile()) {
    state.SkipWithError(kv::RecordedErrorText().c_str());
    return;
  }
  kv::CInstanceBase self;
  for (auto _ : state) {
    RValue result;
    kv::Run(&self, &self, &code, result);
  }
  // Clears whatever data structures the runs left registered, after timing ends.
  kv::DestroyAllDataStructures();
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_GameCodeMapAddFind(benchmark::State& s) {
  // 2000000 items: a million additions and a million look-ups.
  GameCode(s,
           "var m, i, t; m = ds_map_create();"
           "for (i = 0; i < 1000000; i += 1) ds_map_add(m, i, i);"
           "t = 0; for (i = 0; i < 1000000; i += 1) t += ds_map_find_value(m, i);"
           "ds_map_destroy(m);",
           2000000);
}
void BM_GameCodeGridRegion(benchmark::State& s) {
  // 2000000 items: one pass over the million cells to add, one to sum.
  GameCode(s,
           "var g; g = ds_grid_create(1000, 1000);"
           "ds_grid_add_region(g, 0, 0, 999, 999, 1);"
           "ds_grid_get_sum(g, 0, 0, 999, 999);"
           "ds_grid_destroy(g);",
           2000000);
}
BENCHMARK(BM_GameCodeMapAddFind)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameCodeGridRegion)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
