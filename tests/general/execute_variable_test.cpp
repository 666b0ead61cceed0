// Code given as text (execute_string, execute_file) and variables reached by name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "general_cases.h"
#include "script/settings.h"
#include "script_harness.h"

namespace kv::test {
namespace {

// Arguments after the text fill argument0 upward, and unused slots read 0. A missing text, or a
// text without return, gives 0. The executed text shares the instance's variables (x becomes 4)
// but keeps its own locals. A compile or run error is reported with carriage returns between lines
// and a caret under the column; the call then gives 0 and the caller goes on.
TEST(ExecuteString, ArgumentsResultAndErrors) {
  CheckCases({
      Show("execute_string('return argument0 + argument1', 2, 3)", "5"),
      Show("execute_string('return argument1', 5)", "0"),  // slots past the arguments are 0
      Show("execute_string()", "0"),
      Show("execute_string('x = 1')", "0"),
      // Fifteen arguments after the text fill slots 0 to 14; slot 15 stays 0.
      Show("execute_string('return argument14', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)", "15"),
      Show("execute_string('return argument15', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)", "0"),
      {"x = 3; execute_string('x += 1'); show_debug_message(x)", "4"},
      // The executed text has local variables of its own.
      {"var v; v = 1; execute_string('var v; v = 2'); show_debug_message(v)", "1"},
      {"x = execute_string('x = = 1'); show_debug_message('after ' + string(x))", "after 0",
       "COMPILATION ERROR in string to be executed\r"
       "Error in code at line 1:\r   x = = 1\r      ^\rat position 5: Unexpected symbol in expression."},
      {"execute_string('y = z + 1'); show_debug_message('on')", "on",
       "Error in code at line 1:\r   y = z + 1\r      ^\rat position 5: Unknown variable z"},
  });
}

// Text that executes itself ends at a nesting limit (the count or the stack, whichever
// comes first on this thread), and the game goes on.
TEST(ExecuteString, RunawayRecursionIsStopped) {
  // The program is run without CheckCases, so the state is reset here by hand.
  ResetScriptState();
  // global.s holds a text that calls execute_string on itself, so each level starts one more level
  // until the limit stops the chain; the outer program then still prints on.
  Outcome o = RunProgram(
      "global.s = 'execute_string(global.s)'; execute_string(global.s); show_debug_message('on')");
  EXPECT_EQ(o.output, "on\n");
  // rfind with start position 0 can only match at the beginning, so the errors must begin with
  // this prefix.
  EXPECT_EQ(o.errors.rfind("Recursion too deep: ", 0), 0u) << o.errors;
  // The first line break being the final character means the errors hold a single line.
  EXPECT_EQ(o.errors.find('\n'), o.errors.size() - 1) << "one report only";
}

// Arguments changed inside executed text do not leak back into the calling script. In s the text
// sees 99, but the caller's argument0 is 7 again. In t, argument3 set by the text reads 0
// afterwards, so 1 + 0 = 1. In u, a compile error leaves argument0 at 8.
TEST(ExecuteString, CallerArgumentsComeBack) {
  ResetScriptState();
  DefineScript("s", "r = execute_string('argument0 = 99; return argument0', 1); return string(r) + ',' + string(argument0);");
  DefineScript("t", "execute_string('argument3 = 5'); return argument0 + argument3;");
  DefineScript("u", "execute_string('x = ='); return argument0;");
  Outcome o = RunProgram("show_debug_message(s(7)); show_debug_message(t(1)); show_debug_message(u(8))");
  EXPECT_EQ(o.output, "99,7\n1\n8\n");
}

// Gives each test a fresh temporary folder with a Sub subfolder and removes it afterwards; Write
// puts a file in that folder and returns the full path.
class ExecuteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own per test: ctest runs tests in parallel.
    std::string tmpl = ::testing::TempDir() + "kv_execute_file_XXXXXX";
    dir_ = mkdtemp(tmpl.data());
    // Sub holds a nested file, and it is also a folder name that execute_file must treat as a
    // non-existing file.
    std::system(("mkdir -p '" + dir_ + "/Sub'").c_str());
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The file is written in binary mode so that the CRLF, LF and CR line endings reach it
  // unchanged.
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string dir_;
};

TEST_F(ExecuteFile, RunsTheFileWithArguments) {
  Write("Sub/Code.TXT", "a = argument0;\r\nreturn a * 2\r\n");
  Write("lf.txt", "a = 1\nb = 2\nreturn a + b");
  Write("cr.txt", "a = 1\rb = 2\rreturn a + b + argument1");
  Write("bad.txt", "a = 1;\r\nb = = 2;\r\n");
  // Game paths use backslashes and any letter case.
  std::string game_dir = dir_;
  CheckCases({
      Show("execute_file('" + game_dir + "\\sub\\code.txt', 21)", "42"),
      Show("execute_file('" + game_dir + "/lf.txt')", "3"),
      Show("execute_file('" + game_dir + "/cr.txt', 0, 4)", "7"),
      Show("execute_file('" + game_dir + "/missing.txt')", "0", "Trying to execute non-existing file."),
      Show("execute_file('" + game_dir + "/Sub')", "0", "Trying to execute non-existing file."),
      Show("execute_file('')", "0", "Trying to execute non-existing file."),
      Show("execute_file('" + game_dir + "/bad.txt')", "0",
           "COMPILATION ERROR in file to be executed\r"
           "Error in code at line 2:\r   b = = 2;\r      ^\rat position 5: Unexpected symbol in expression."),
  });
}

// The global forms see only the global variable list, so room_speed reads 0, and setting it makes
// a global entry while the built-in stays 30. An index of 32000 or more is reported, and for a set
// it creates nothing. Reading at a negative index gives 0 with no report, while setting at a
// negative index is reported.
TEST(Variables, GlobalByName) {
  CheckCases({
      {"variable_global_set('score2', 5); show_debug_message(global.score2)", "5"},
      {"global.a = 'x'; show_debug_message(variable_global_get('a'))", "x"},
      {"show_debug_message(variable_global_get('never')); show_debug_message(variable_global_exists('never'))",
       "0\n0"},
      {"global.a = 3; show_debug_message(variable_global_exists('a'))", "1"},
      // A built-in variable's name reaches only the global list, never the variable.
      {"show_debug_message(variable_global_get('room_speed')); show_debug_message(variable_global_exists('room_speed'))",
       "0\n0"},
      {"variable_global_set('room_speed', 7); show_debug_message(room_speed); show_debug_message(variable_global_get('room_speed'))",
       "30\n7"},
      {"variable_global_array2_set('g', 1, 2, 7); show_debug_message(global.g[1, 2])", "7"},
      {"global.h[3, 4] = 'q'; show_debug_message(variable_global_array2_get('h', 3, 4))", "q"},
      {"variable_global_array_set('g', 3, 's'); show_debug_message(global.g[3]);"
       "show_debug_message(variable_global_array_get('g', 1)); show_debug_message(variable_global_array_get('g', 5))",
       "s\n0\n0"},
      {"show_debug_message(variable_global_array_get('arr', 32000))", "0", "Array index >= 32000"},
      {"variable_global_array2_set('m', 1, 32000, 5); show_debug_message(variable_global_exists('m'))", "0",
       "Array index >= 32000"},
      // A negative index reads nothing and stores nothing.
      {"show_debug_message(variable_global_array_get('arr', -1))", "0"},
      {"variable_global_array_set('arr', -1, 5); show_debug_message(variable_global_exists('arr'))", "0",
       "Negative array index"},
      {"variable_global_array2_set('arr', 2, -1, 5); show_debug_message(variable_global_exists('arr'))", "0",
       "Negative array index"},
      // A globalvar declaration does not matter to the global forms.
      {"globalvar gv; gv = 4; show_debug_message(variable_global_get('gv'))", "4"},
  });
}

// The local forms act on self, so built-in variables count as existing: room_speed takes 45, while
// setting fps leaves it reading 60. A two-index set with first index 0 is read back through the
// one-index c[4].
TEST(Variables, LocalByName) {
  CheckCases({
      {"variable_local_set('hp', 10); show_debug_message(hp); show_debug_message(variable_local_get('hp'))",
       "10\n10"},
      {"show_debug_message(variable_local_exists('hp')); hp = 1; show_debug_message(variable_local_exists('hp'))",
       "0\n1"},
      // Built-in instance variables exist through self and use their getters and setters.
      {"show_debug_message(variable_local_exists('room_speed'))", "1"},
      {"variable_local_set('room_speed', 45); show_debug_message(room_speed)", "45"},
      {"variable_local_set('fps', 5); show_debug_message(variable_local_get('fps'))", "60"},
      {"variable_local_array_set('a', 2, 'z'); show_debug_message(a[2]); show_debug_message(variable_local_array_get('a', 0))",
       "z\n0"},
      {"b[2, 3] = 9; show_debug_message(variable_local_array2_get('b', 2, 3))", "9"},
      {"variable_local_array2_set('c', 0, 4, 1); show_debug_message(c[4])", "1"},
      {"show_debug_message(variable_local_array2_get('b', 0, 32000))", "0", "Array index >= 32000"},
      {"variable_local_array_set('arr', -1, 5); show_debug_message(variable_local_exists('arr'))", "0",
       "Negative array index"},
      {"show_debug_message(variable_local_array_get('arr', -1))", "0"},
  });
}

TEST(Variables, UninitialisedAsZeroMakesEveryNameExist) {
  ResetScriptState();
  GetScriptSettings().uninitialised_as_zero = true;
  Outcome o = RunProgram(
      "show_debug_message(variable_global_exists('nothing'));"
      "show_debug_message(variable_local_exists('nothing'));"
      "show_debug_message(variable_global_array_get('nothing', 3))");
  // With the setting on, every name counts as existing, and reading an unknown global array gives
  // 0 with no error reported.
  EXPECT_EQ(o.output, "1\n1\n0\n");
  EXPECT_EQ(o.errors, "");
}

}  // namespace
}  // namespace kv::test
