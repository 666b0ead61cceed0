// Micro benchmarks of the interpreter's hot paths: variable lookup by id, real
// arithmetic in loops, script calls and string appends.
#include <benchmark/benchmark.h>

#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/instance_base.h"
#include "script/variables.h"

namespace {

// The static flag lets every benchmark call this, while the registration of variables, functions
// and constants runs once per process.
void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  kv::ScriptArguments::RegisterVariables();
  kv::RegisterScriptFunctions();
  kv::ConstantTable::AddBuiltinConstants();
}

// The code is compiled once before the timed loop, so only its execution is measured; a compile
// failure marks the benchmark as skipped with the recorded error text.
void RunCode(benchmark::State& state, const char* text) {
  Setup();
  kv::CCode code(text, kv::CodeKind::kProgram);
  if (!code.Compile()) {
    state.SkipWithError(kv::RecordedErrorText().c_str());
    return;
  }
  // One instance serves as both self and other, and it keeps its variables from one iteration to
  // the next.
  kv::CInstanceBase self;
  for (auto _ : state) {
    kv::RValue result;
    kv::Run(&self, &self, &code, result);
    benchmark::DoNotOptimize(result);
  }
}

void BM_VariableListLookup(benchmark::State& state) {
  kv::CVariableList list;
  // Two hundred ids spaced seven apart, from kFirstGameVariableId up to kFirstGameVariableId +
  // 1393.
  for (int32_t i = 0; i < 200; ++i) list.Set(kv::kFirstGameVariableId + i * 7, 0, kv::RValue(double(i)));
  int32_t id = kv::kFirstGameVariableId;
  for (auto _ : state) {
    const kv::RValue* v = list.Get(id, 0);
    benchmark::DoNotOptimize(v);
    // The lookup walks the ids that were set, in order, and wraps from the last back to the first.
    id = id == kv::kFirstGameVariableId + 199 * 7 ? kv::kFirstGameVariableId : id + 7;
  }
}
BENCHMARK(BM_VariableListLookup);

void BM_LocalLoop(benchmark::State& state) {
  RunCode(state, "var i, s; s = 0; for (i = 0; i < 1000; i += 1) s += i * 0.5 + 1;");
}
BENCHMARK(BM_LocalLoop);

void BM_InstanceLoop(benchmark::State& state) {
  RunCode(state, "s = 0; i = 0; while (i < 1000) { s += i * 0.5 + 1; i += 1; }");
}
BENCHMARK(BM_InstanceLoop);

void BM_ArrayLoop(benchmark::State& state) {
  RunCode(state, "var i; for (i = 0; i < 1000; i += 1) a[i mod 30, i] = i; t = a[3, 33];");
}
BENCHMARK(BM_ArrayLoop);

void BM_StringAppend(benchmark::State& state) {
  RunCode(state, "var i, s; s = ''; for (i = 0; i < 1000; i += 1) s += 'ab';");
}
BENCHMARK(BM_StringAppend);

void BM_BuiltinCall(benchmark::State& state) {
  RunCode(state, "var i, s; for (i = 0; i < 1000; i += 1) s = is_real(i);");
}
BENCHMARK(BM_BuiltinCall);

}  // namespace

BENCHMARK_MAIN();
