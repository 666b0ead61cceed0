// Instances and scopes, scripts and their arguments, constants, settings and the
// reporting path.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "script/errors.h"
#include "script/function_table.h"
#include "script/host.h"
#include "script/settings.h"
#include "script/variables.h"
#include "script_harness.h"

namespace kv::test {
namespace {

// Tests here build instances, scripts and settings on top of the shared script state.
class Runtime : public ::testing::Test {
 protected:
  void SetUp() override { ResetScriptState(); }
  // The TestWorld is local to the test body and already gone here; clearing the pointer keeps the
  // next test from reaching it.
  void TearDown() override { SetInstanceWorld(nullptr); }
};

// Same layout as the language tests' helper but without the final \n, so callers can add headings
// before it or the newline after it.
std::string Err(const std::string& line, int col, const std::string& msg) {
  return "Error in code at line 1:\r   " + line + "\r" + std::string(size_t(col + 1), ' ') +
         "^\rat position " + std::to_string(col) + ": " + msg;
}

// Instances a and c belong to object 0, b to object 1, and the destroyed 100004 is skipped
// everywhere. with (0) visits a and c, each adding 1 to other.n, the caller a's n, so n is 2; with
// (100004) changes nothing; the last with visits a (v is 1, n becomes 12) and then b, whose v of 5
// breaks out before c is reached.
TEST_F(Runtime, WithOverObjectsAllAndIds) {
  TestWorld w;
  CInstanceBase* a = w.Add(100001, 0);
  CInstanceBase* b = w.Add(100002, 1);
  CInstanceBase* c = w.Add(100003, 0);
  w.Add(100004, 0)->destroyed = true;
  SetInstanceWorld(&w);
  Outcome o = RunProgram(
      "n = 0; with (0) { v = 1; other.n += 1 } "
      "with (all) w = 2; "
      "with (100002) v = 5; "
      "with (100004) v = 9; "
      "with (all) { if v == 5 break; other.n += 10 } "
      "show_debug_message(n)",
      a);
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.output, "12\n");
  EXPECT_EQ(a->variables.Get(GameVariableId("v"), 0)->Real(), 1);
  EXPECT_EQ(c->variables.Get(GameVariableId("v"), 0)->Real(), 1);
  EXPECT_EQ(b->variables.Get(GameVariableId("v"), 0)->Real(), 5);
  EXPECT_EQ(b->variables.Get(GameVariableId("w"), 0)->Real(), 2);
}

// Writing through object 3 sets hp on both of its instances, while reading through it returns a's
// 7 even after b's hp becomes 1. all.k reaches b, writes to object 7 and id 100099, which have no
// instance, raise no error, and object 4 has only a destroyed instance, so its read of hp fails.
TEST_F(Runtime, ScopedReadsAndWrites) {
  TestWorld w;
  CInstanceBase* a = w.Add(100001, 3);
  CInstanceBase* b = w.Add(100002, 3);
  w.Add(100003, 4)->destroyed = true;
  SetInstanceWorld(&w);
  const std::string code =
      "(3).hp = 7; show_debug_message((3).hp); (100002).hp = 1; show_debug_message((100002).hp); "
      "show_debug_message((3).hp); all.k = 2; (7).z = 1; (100099).z = 1; show_debug_message('ok'); "
      "x = (4).hp";
  Outcome o = RunProgram(code, a);
  EXPECT_EQ(o.output, "7\n1\n7\nok\n");
  // The column is 1-based, hence the + 1 on the 0-based position of the last hp.
  EXPECT_EQ(o.errors, Err(code, int(code.rfind("hp")) + 1, "Unknown variable hp") + "\n");
  EXPECT_EQ(b->variables.Get(GameVariableId("k"), 0)->Real(), 2);
}

// A globalvar declared by the program run for a stays in effect for the program run for b, whose
// bare score2 then reads and writes the global, leaving b without an instance variable of that
// name.
TEST_F(Runtime, GlobalvarSharedAcrossInstances) {
  TestWorld w;
  CInstanceBase* a = w.Add(100001, 0);
  CInstanceBase* b = w.Add(100002, 1);
  SetInstanceWorld(&w);
  Outcome o1 = RunProgram("globalvar score2; score2 = 10;", a);
  Outcome o2 = RunProgram("score2 += 5; show_debug_message(global.score2)", b);
  EXPECT_EQ(o2.output, "15\n");
  EXPECT_EQ(b->variables.Get(GameVariableId("score2"), 0), nullptr);
  EXPECT_EQ(o1.errors + o2.errors, "");
}

TEST_F(Runtime, UninitialisedAsZero) {
  GetScriptSettings().uninitialised_as_zero = true;
  // With the setting on, missing reads give 0: x += 5 leaves 5, and y, a[9] beyond the row,
  // local.q and the unwritten local l all count as 0.
  Outcome o = RunProgram("x += 5; a[3] = 1; show_debug_message(x + y + a[9] + local.q); var l; l *= 2; show_debug_message(l)");
  EXPECT_EQ(o.output, "5\n0\n");
  EXPECT_EQ(o.errors, "");
}

TEST_F(Runtime, ScriptsArgumentsAndResults) {
  DefineScript("add3", "return argument0 + argument1 + argument2;");
  DefineScript("args", "argument5 = 'w'; return string(argument[1]) + argument5 + string(argument15);");
  DefineScript("show_debug_message", "return 0;");  // a script hides the function
  // Missing arguments read as 0, so add3(1, 2) is 3 and args returns "8" + "w" + "0"; the scripts
  // leave the caller's argument0 as 'mine'; a script named show_debug_message is called instead of
  // the function, so nothing is printed. trace writes to TraceLog, each value followed by a
  // semicolon.
  Outcome o = RunProgram(
      "argument0 = 'mine'; x = add3(1, 2); y = args(7, 8); z = show_debug_message('x'); "
      "trace(x); trace(y); trace(argument0); trace(z)");
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.output, "");
  EXPECT_EQ(TraceLog(), "3;8w0;mine;0;");
}

TEST_F(Runtime, ScriptErrorHeadingsStack) {
  DefineScript("outer", "return inner(1);");
  DefineScript("inner", "x = 1;\nreturn argument0 + nothere;");
  Outcome o = RunProgram("a = outer()");
  EXPECT_EQ(o.errors,
            "In script outer:\rIn script inner:\rError in code at line 2:\r   return argument0 + "
            "nothere;\r" + std::string(21, ' ') + "^\rat position 20: Unknown variable nothere\n");
}

TEST_F(Runtime, ScriptCompileErrorIsFatal) {
  DefineScript("broken", "x = ;");
  Outcome o = RunProgram("x = 1");
  // The broken script's error carries its position inside that script, and it is counted once as
  // fatal.
  EXPECT_EQ(o.errors, "COMPILATION ERROR in Script: broken\r" + Err("x = ;", 5, "Unexpected symbol in expression.") + "\n");
  EXPECT_EQ(FatalCount(), 1);
}

TEST_F(Runtime, RecursionIsLimited) {
  DefineScript("rec", "return rec(argument0 + 1);");
  Outcome o = RunProgram("x = rec(0)");
  // rec never returns, so the program does not finish.
  ASSERT_FALSE(o.ran);
  // The call limit, or the stack budget of this thread, whichever comes first.
  EXPECT_NE(o.errors.find("Recursion too deep: "), std::string::npos);
  DefineScript("count", "if argument0 <= 0 return 0; return count(argument0 - 1) + 1;");
  // Well within both limits, even with the large frames of an instrumented build.
  Outcome ok = RunProgram("show_debug_message(count(1000))");
  EXPECT_EQ(ok.output, "1000\n");
}

// Arguments, locals and constants in small real expressions take shortcuts in the
// interpreter; missing and string arguments must still read and fail as they always do.
TEST_F(Runtime, ArgumentsInSmallExpressionsBehaveAsAnyOther) {
  DefineScript("minus_one", "return argument0 - 1;");
  DefineScript("below_two", "if (argument1 < 2) return 'lt'; return 'ge';");
  DefineScript("same", "return argument0;");
  DefineScript("half", "var v; v = argument0; return v * 0.5 + argument0 * 0.5;");
  DefineScript("fib", "if (argument0 < 2) return argument0; return fib(argument0 - 1) + fib(argument0 - 2);");
  DefineScript("size_of", "var s; s = argument0; if (s < 2) return 'small' else return 'big';");
  DefineScript("unset_local", "var s; if (s >= 2) return 'big'; return 'small';");
  // minus_one() computes 0 - 1 and below_two(0) compares a missing argument1, read as 0, with 2;
  // unset_local fails because var declares s without giving it a value; fib(15) is 610.
  struct Case {
    const char* code;
    const char* output;
    const char* error;  // part of the error text, "" for none
  } cases[] = {
      {"show_debug_message(minus_one())", "-1\n", ""},
      {"show_debug_message(minus_one(5.5))", "4.50\n", ""},
      {"x = minus_one('a')", "", "Wrong type of arguments to -."},
      {"show_debug_message(below_two(0))", "lt\n", ""},
      {"show_debug_message(below_two(0, 3))", "ge\n", ""},
      {"x = below_two(0, 'a')", "", "Cannot compare arguments."},
      {"show_debug_message(same('text'))", "text\n", ""},
      {"show_debug_message(same())", "0\n", ""},
      {"show_debug_message(fib(15))", "610\n", ""},
      {"show_debug_message(half(3))", "3\n", ""},
      {"x = half('ab')", "", "Wrong type of arguments to *."},
      {"x = fib('a')", "", "Cannot compare arguments."},
      // A local compared with a constant in a condition.
      {"show_debug_message(size_of(1))", "small\n", ""},
      {"show_debug_message(size_of(2))", "big\n", ""},
      {"x = size_of('a')", "", "Cannot compare arguments."},
      {"x = unset_local()", "", "Unknown variable s"},
  };
  for (const Case& c : cases) {
    Outcome o = RunProgram(c.code);
    EXPECT_EQ(o.output, c.output) << c.code;
    if (*c.error) {
      EXPECT_NE(o.errors.find(c.error), std::string::npos) << c.code << "\n" << o.errors;
    } else {
      EXPECT_EQ(o.errors, "") << c.code;
    }
  }
}

// Conditions of an argument or a local against a constant are decided by shortcuts with
// the comparison fixed at compile time: every operator, with the comparison tolerance.
TEST_F(Runtime, EveryComparisonOfAnArgumentOrLocalInAnIf) {
  // V marks the value under test; = in a condition compares like ==, and only the last if has an
  // else, so a value of 1 yields lt, le, ne and then '.'.
  const char* body =
      "r = '';"
      "if (V < 2) r += 'lt';"
      "if (V <= 2) r += 'le';"
      "if (V == 2) r += 'eq';"
      "if (V = 2) r += 'as';"
      "if (V != 2) r += 'ne';"
      "if (V >= 2) r += 'ge';"
      "if (V > 2) r += 'gt' else r += '.';"
      "return r;";
  auto with = [&](const std::string& v) {
    std::string code = body;
    // Replaces each V in turn; neither argument0 nor v holds an upper-case V, so the loop ends
    // once all are gone.
    for (size_t at; (at = code.find('V')) != std::string::npos;) code.replace(at, 1, v);
    return code;
  };
  DefineScript("by_argument", "var r;" + with("argument0"));
  DefineScript("by_local", "var r, v; v = argument0;" + with("v"));
  // 2.0000000001 differs from 2 by 1e-10 and counts as greater, while a difference of 1e-14 either
  // way counts as equal, so the tolerance lies between the two.
  const struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"1", "ltlene."},
      {"2", "leeqasge."},
      {"3", "negegt"},
      {"2.0000000001", "negegt"},
      {"2.00000000000001", "leeqasge."},  // within the tolerance: equal
      {"1.99999999999999", "leeqasge."},
  };
  for (const auto& c : cases) {
    for (const char* script : {"by_argument", "by_local"}) {
      Outcome o = RunProgram(std::string("show_debug_message(") + script + "(" + c.value + "))");
      EXPECT_EQ(o.output, std::string(c.expected) + "\n") << script << "(" << c.value << ")";
      EXPECT_EQ(o.errors, "") << script << "(" << c.value << ")";
    }
  }
}

TEST_F(Runtime, DeepCodeIsAnError) {
  // 5000 nested parentheses, 20000 chained + terms and 3000 nested ifs are each rejected at
  // compile time rather than run.
  std::string deep = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')');
  Outcome o = RunProgram(deep);
  EXPECT_FALSE(o.compiled);
  EXPECT_NE(o.errors.find("Code is nested too deeply."), std::string::npos);
  std::string chain = "x = 1";
  for (int i = 0; i < 20000; ++i) chain += "+x";
  Outcome c = RunProgram(chain);
  EXPECT_FALSE(c.compiled);
  EXPECT_NE(c.errors.find("Code is nested too deeply."), std::string::npos);
  std::string ifs;
  for (int i = 0; i < 3000; ++i) ifs += "if 1 ";
  EXPECT_FALSE(RunProgram(ifs + "x = 1").compiled);
}

TEST_F(Runtime, DisplayOffStillSetsErrorLast) {
  // With display off nothing is recorded or counted as fatal, yet error_last still holds the
  // message.
  GetScriptSettings().display_errors = false;
  Outcome o = RunProgram("fail(); show_debug_message(error_last)");
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.output, "Failing on purpose.\n");
  EXPECT_EQ(FatalCount(), 0);
}

TEST_F(Runtime, AbortOnAllErrorsIsFatalOnce) {
  GetScriptSettings().abort_on_all_errors = true;
  // Only the first failure is reported and counted as fatal, and IsAborting stays true afterwards.
  Outcome o = RunProgram("fail(); fail(); show_debug_message('still runs')");
  EXPECT_EQ(o.errors, "Failing on purpose.\n");
  EXPECT_EQ(FatalCount(), 1);
  EXPECT_TRUE(IsAborting());
}

TEST_F(Runtime, LogFileStartsFreshThenAppends) {
  GetScriptSettings().write_errors_to_log = true;
  GetScriptSettings().display_errors = false;
  { std::ofstream("game_errors.log") << "old run"; }
  RunProgram("fail(); fail()");
  std::ifstream f("game_errors.log", std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "Failing on purpose.\r\n\r\n\r\nFailing on purpose.\r\n\r\n\r\n");
  // The log sits in the working directory, so the test removes it afterwards.
  std::remove("game_errors.log");
}

// Resource lookup for the constants test: a known name sets index and returns true; any other name
// returns false and leaves index alone.
bool SpriteNames(std::string_view name, int32_t& index) {
  if (name == "spr_hero") {
    index = 4;
    return true;
  }
  if (name == "c_blue") {
    index = 2;
    return true;
  }
  return false;
}

TEST_F(Runtime, GameConstants) {
  SetResourceNameLookup(SpriteNames);
  std::vector<std::pair<std::string, std::string>> pairs = {
      {" c_red ", "1"}, {"twice", "c_red * 2 + spr_hero"}, {"c_blue", "77"}, {"label", "'a' + 'b'"}};
  ASSERT_TRUE(PrepareGameConstants(pairs, nullptr));
  Outcome o = RunProgram("show_debug_message(c_red); show_debug_message(twice); show_debug_message(c_blue); "
                         "show_debug_message(label); show_debug_message(spr_hero)");
  EXPECT_EQ(o.output, "1\n6\n2\nab\n4\n");
}

TEST_F(Runtime, GameConstantFailures) {
  // The lambda captures nothing, so the message goes to a static string.
  static std::string shown;
  shown.clear();
  ScriptHost host;
  host.show_message = [](const std::string& t) { shown = t; };
  SetScriptHost(&host);
  // An invalid name, a value naming a constant defined after it and a value that fails to parse
  // each make preparation fail, with the message passed to the host.
  EXPECT_FALSE(PrepareGameConstants({{"9lives", "1"}}, nullptr));
  EXPECT_EQ(shown, "Constant name 9lives  is not valid.");
  EXPECT_FALSE(PrepareGameConstants({{"early", "later + 1"}, {"later", "1"}}, nullptr));
  EXPECT_EQ(shown, "Value for constant early  is not valid.");
  EXPECT_FALSE(PrepareGameConstants({{"broken", "1 +"}}, nullptr));
  EXPECT_EQ(shown, "Value for constant broken  is not valid.");
  SetScriptHost(nullptr);
}

TEST_F(Runtime, BothSidesOfLogicAreEvaluated) {
  // All six calls run in order, even where the left side already decides && or ||.
  Outcome o = RunProgram("x = trace(0) && trace(1); y = trace(1) || trace(2); z = trace(0) ^^ trace(3)");
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(TraceLog(), "0;1;1;2;0;3;");
}

TEST_F(Runtime, ExpressionsMayUseLocals) {
  // An expression-kind code may name local; it compiles, but running it fails because q was never
  // set.
  CCode c("local.q + 1", CodeKind::kExpression);
  ASSERT_TRUE(c.Compile());
  CInstanceBase inst;
  RValue r;
  EXPECT_FALSE(kv::Run(&inst, &inst, &c, r));
  EXPECT_NE(RecordedErrorText().find("Unknown variable q"), std::string::npos);
  r.SetReal(5);
  // Evaluate fails as well and leaves the string "ERROR" in r, replacing the 5.
  EXPECT_FALSE(Evaluate(&inst, &inst, &c, r));
  EXPECT_EQ(r.Str(), "ERROR");
}

TEST_F(Runtime, RunChecks) {
  CCode c("x = 1", CodeKind::kProgram);
  CInstanceBase inst;
  RValue r;
  // Uncompiled code is refused; after Compile a null first instance is refused, and with both in
  // place the run succeeds and records nothing.
  EXPECT_FALSE(kv::Run(&inst, &inst, &c, r));
  EXPECT_EQ(RecordedErrorText(), "Internal Error: Executing non-compiled code.");
  ASSERT_TRUE(c.Compile());
  EXPECT_FALSE(kv::Run(nullptr, &inst, &c, r));
  EXPECT_EQ(RecordedErrorText(), "Internal Error: Executing code for nil instance.");
  EXPECT_TRUE(kv::Run(&inst, &inst, &c, r));
  EXPECT_FALSE(ErrorRecorded());
}

TEST_F(Runtime, ListReadHonoursUninitialisedSetting) {
  CVariableList list;
  // Writing index 5 for instance 100001 makes index 3 read as 0 and index 7 missing; another id
  // has nothing until uninitialised_as_zero turns each miss into a real 0, replacing the string in
  // v.
  list.Set(100001, 5, RValue(2.0));
  RValue v;
  EXPECT_TRUE(list.Read(100001, 3, v));
  EXPECT_EQ(v.Real(), 0);
  EXPECT_FALSE(list.Read(100001, 7, v));
  EXPECT_FALSE(list.Read(100002, 0, v));
  GetScriptSettings().uninitialised_as_zero = true;
  v.SetString("x");
  EXPECT_TRUE(list.Read(100002, 0, v));
  EXPECT_TRUE(v.IsReal());
}

TEST_F(Runtime, ConversionFunctions) {
  // real trims spaces and takes '' as 0, giving 12.5 + 0 + 3 = 15.50; is_real(1) + is_string('a')
  // * 2 is 3; real('abc') reports an error, x is 0, and the program goes on to print it.
  Outcome o = RunProgram(
      "show_debug_message(real(' 12.5 ') + real('') + real(3)); show_debug_message(is_real(1) + is_string('a') * 2); "
      "show_debug_message(string('s') + string(-0.5)); x = real('abc'); show_debug_message(x)");
  EXPECT_EQ(o.output, "15.50\n3\ns-0.50\n0\n");
  EXPECT_EQ(o.errors, "Error in function real().\n");
}

TEST_F(Runtime, ArgumentSlotsAreBorrowedNotLost) {
  // setter writes argument9 and argument[2] of its own call, returning 9 + real('1') = 10, while
  // the program's argument9 still reads 0 afterwards.
  DefineScript("setter", "argument9 = 9; argument[2] = 'two'; return argument9 + real(argument0);");
  Outcome o = RunProgram("show_debug_message(setter('1')); show_debug_message(argument9)");
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.output, "10\n0\n");
}

}  // namespace
}  // namespace kv::test
