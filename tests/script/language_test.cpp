// Programs with their exact output and error messages: the language's value rules,
// statements, compile errors and positions.
#include <gtest/gtest.h>

#include "script_harness.h"

namespace kv::test {
namespace {

// The recorded text of an error in a one-line program at 1-based column `col`.
std::string Err(const std::string& line, int col, const std::string& msg) {
  // Lines of the recorded text are separated by \r, the code line is indented three spaces, and
  // col + 1 spaces come before the caret; for col 12 that is 13 spaces. Only the last line ends in
  // \n.
  return "Error in code at line 1:\r   " + line + "\r" + std::string(size_t(col + 1), ' ') +
         "^\rat position " + std::to_string(col) + ": " + msg + "\n";
}

// name becomes the suffix of the test's name; output is the expected printed text and errors the
// expected recorded error text, empty when the program must raise none.
struct Case {
  const char* name;
  const char* code;
  const char* output;
  std::string errors;
};

class Programs : public ::testing::TestWithParam<Case> {
 protected:
  // Each case starts from a reset script state, so what one program leaves behind cannot reach the
  // next case.
  void SetUp() override { ResetScriptState(); }
};

// Both the printed output and the recorded errors must match exactly; the program text is streamed
// with a failure so the failing case can be found.
TEST_P(Programs, OutputAndErrors) {
  const Case& c = GetParam();
  Outcome o = RunProgram(c.code);
  EXPECT_EQ(o.output, c.output) << c.code;
  EXPECT_EQ(o.errors, c.errors) << c.code;
}

// String literal concatenation splices the name into each program, so SDM "(1)" is the call
// show_debug_message(1).
#define SDM "show_debug_message"

// Value rules these expectations fix: equality has a tolerance, a real is true from 0.5 up and
// negatives are false, real times string repeats the string while string times real is an error,
// div truncates toward zero and mod keeps the dividend's sign (-7 gives -3 and -1), reals with a
// fraction print two decimals (0.125 as 0.13), and 1 << 64 gives 0 while -1 >> 60 gives 15. Where
// an error is wanted an operand comes from a variable such as y, and the column points at the
// right operand: 18 is the y in "y = 1; x = 'a' + y".
const Case kValueCases[] = {
    {"Tolerance", SDM "(0.1 + 0.2 == 0.3)", "1\n", ""},
    {"TruthThreshold", "if 0.5 " SDM "(1); if 0.49 " SDM "(2) else " SDM "(3)", "1\n3\n", ""},
    {"NegativeIsFalse", "if -1 " SDM "(1) else " SDM "(0)", "0\n", ""},
    {"RepeatString", SDM "(3 * 'ab'); " SDM "(0 * 'ab' + '|')", "ababab\n|\n", ""},
    {"StringTimesReal", "x = 'ab' * 3", "", Err("x = 'ab' * 3", 12, "Wrong type of arguments to *.")},
    {"StringPlusReal", "y = 1; x = 'a' + y", "",
     Err("y = 1; x = 'a' + y", 18, "Wrong type of arguments to +.")},
    {"StringOrder", SDM "('a' < 'b'); " SDM "('ab' > 'a'); " SDM "('B' < 'a')", "1\n1\n1\n", ""},
    {"CompareMixed", "y = 1; x = 'a' < y", "", Err("y = 1; x = 'a' < y", 18, "Cannot compare arguments.")},
    {"DivMod", SDM "(-7 div 2); " SDM "(-7 mod 2); " SDM "(5.5 mod 2)", "-3\n-1\n1.50\n", ""},
    {"ModuloByZero", "y = 0; x = 7 mod y", "", Err("y = 0; x = 7 mod y", 18, "Modulo by 0.")},
    {"DivisionByZero", "y = 0; x = 7 / y", "", Err("y = 0; x = 7 / y", 16, "Division by 0.")},
    {"Shifts", SDM "(1 << 64); " SDM "(-1 >> 60); " SDM "(1 << 3)", "0\n15\n8\n", ""},
    {"Bitwise", SDM "(~0); " SDM "(5 | 2.5); " SDM "(6 & 3); " SDM "(6 ^ 3)", "-1\n7\n2\n5\n", ""},
    {"Logic", SDM "(1 && 0.5); " SDM "(0.4 || 0); " SDM "(1 ^^ 1); " SDM "(!0.4); " SDM "(not 1)",
     "1\n0\n0\n1\n0\n", ""},
    {"NoShortCircuit", "x = trace(0) && trace(1); y = trace(1) || trace(2); " SDM "(x + y)", "1\n", ""},
    {"UnaryOnString", "y = 'a'; x = -y", "", Err("y = 'a'; x = -y", 15, "Wrong type of arguments to unary operator.")},
    {"ConcatAndCompound", "s = 'a'; s += 'b'; s += s; " SDM "(s)", "abab\n", ""},
    {"CompoundOps", "x = 6; x -= 1; x *= 3; x /= 5; x |= 4; x &= 6; x ^= 1; " SDM "(x)", "7\n", ""},
    {"StringOfReals", SDM "(1/3); " SDM "(-0.5); " SDM "(2.5); " SDM "(1000000000000000); " SDM "(0.125)",
     "0.33\n-0.50\n2.50\n1000000000000000\n0.13\n", ""},
};
// The fourth argument names each instance after its case, so names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, Programs, ::testing::ValuesIn(kValueCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Rules these expectations fix: = inside a condition compares; an if with a string condition fails
// with "Expression expected" but a while with "Boolean expression expected"; a for re-reads its
// bound every round, so with n set to 3 at i == 1 the loop stops at i == 2 and s is 0 + 1 = 1;
// repeat (2.5) runs twice and repeat (-1) not at all; case 1 does not match '1'; break inside a
// with also leaves the enclosing while, so n = 100 is never reached; a 1-D array is row 0 of a 2-D
// one; room_speed stores 12.6 as 13.
const Case kStatementCases[] = {
    {"IfThenElse", "a = 1; b = 1; if a = b then c = 1 else c = 2; " SDM "(c)", "1\n", ""},
    {"IfStringCondition", "if 'a' x = 1", "", Err("if 'a' x = 1", 4, "Expression expected")},
    {"WhileBreakContinue",
     "i = 0; s = 0; while (true) { i += 1; if i > 5 break; if i mod 2 continue; s += i } " SDM "(s)",
     "6\n", ""},
    {"WhileStringCondition", "while 'a' x = 1", "", Err("while 'a' x = 1", 7, "Boolean expression expected")},
    {"DoUntil", "i = 0; do i += 1 until i >= 3; " SDM "(i)", "3\n", ""},
    {"ForLoop", "s = 0; for (i = 0; i < 5; i += 1) s += i; " SDM "(s)", "10\n", ""},
    {"ForLocalCounterBecomesString",
     "var i; for (i = 0; i < 3; i += 1) { if i == 1 i = 'x' } ", "",
     Err("var i; for (i = 0; i < 3; i += 1) { if i == 1 i = 'x' } ", 32, "Wrong type of arguments to +.")},
    {"ForLocalBoundChangesInBody",
     "var i, n, s; n = 5; s = 0; for (i = 0; i < n - 1; i += 1) { s += i; if i == 1 n = 3 } " SDM "(s)",
     "1\n", ""},
    {"ForLocalBoundIsLocal", "var i, n; n = 3; for (i = 0; i < n; i += 1) n -= 0.5; " SDM "(i)", "2\n", ""},
    {"ForLocalBoundBecomesString", "var i, n; n = 3; for (i = 0; i < n; i += 1) n = 'a'", "",
     Err("var i, n; n = 3; for (i = 0; i < n; i += 1) n = 'a'", 34, "Cannot compare arguments.")},
    {"InstanceVariablesInSmallExpressions",
     "n = 5; globalvar g; g = 2; " SDM "(n * 2); " SDM "(n - 1 < g + 3); " SDM "(g * 0.5); if n > 4 " SDM "('big')",
     "10\n1\n1\nbig\n", ""},
    {"InstanceVariableStringInSmallExpression", "t = 'a'; x = t * 2", "",
     Err("t = 'a'; x = t * 2", 18, "Wrong type of arguments to *.")},
    {"InstanceVariableMissingInSmallExpression", "x = nothere + 1", "",
     Err("x = nothere + 1", 5, "Unknown variable nothere")},
    {"ForStringCondition", "for (i = 0; 'a'; i += 1) x = 1", "",
     Err("for (i = 0; 'a'; i += 1) x = 1", 13, "Expression expected")},
    {"RepeatRounds", "n = 0; repeat (2.5) n += 1; repeat (-1) n += 10; " SDM "(n)", "2\n", ""},
    {"RepeatString", "repeat ('a') x = 1", "", Err("repeat ('a') x = 1", 9, "Repeat count must be a number")},
    {"SwitchKinds", "switch ('1') { case 1: " SDM "('real'); break; case '1': " SDM "('string') }",
     "string\n", ""},
    {"SwitchDefaultFirst", "switch (2) { default: " SDM "('d'); case 2: " SDM "('two') }", "d\ntwo\n", ""},
    {"SwitchFallThrough", "switch (1) { case 1: " SDM "(1); case 2: " SDM "(2); break; case 3: " SDM "(3) }",
     "1\n2\n", ""},
    {"SwitchNoMatch", "switch (9) { case 1: " SDM "(1) } " SDM "('end')", "end\n", ""},
    {"CaseOutsideSwitch", "case 1: x = 1", "", Err("case 1: x = 1", 1, "Case statement only allowed inside switch statement.")},
    {"DefaultOutsideSwitch", "{ default: }", "", Err("{ default: }", 3, "Default statement only allowed inside switch statement.")},
    {"ExitStops", SDM "(1); exit; " SDM "(2)", "1\n", ""},
    {"BreakInWithOtherEndsWhile",
     "n = 0; while (true) { n += 1; with (other) break; n = 100 } " SDM "(n)", "1\n", ""},
    {"ContinueInWithOnceIsNormal", "n = 0; with (self) { continue; } n += 1; " SDM "(n)", "1\n", ""},
    {"WithGlobal", "with (global) x = 1", "", Err("with (global) x = 1", 7, "Cannot use global in with statement.")},
    {"WithLocal", "with (local) x = 1", "", Err("with (local) x = 1", 7, "Cannot use local in with statement.")},
    {"WithString", "with ('a') x = 1", "", Err("with ('a') x = 1", 7, "Object id expected")},
    {"WithNoone", "with (noone) " SDM "(1); " SDM "(2)", "2\n", ""},
    {"UnknownVariableStopsCall", SDM "(trace(1) + nothere); " SDM "('x')", "",
     Err(SDM "(trace(1) + nothere); " SDM "('x')", 31, "Unknown variable nothere")},
    {"ArrayElements",
     "a[5] = 1; " SDM "(a[3]); " SDM "(a == a[0]); " SDM "(a[0, 0] == a); b[2, 3] = 1; " SDM "(b[2, 2]); " SDM "(b[2, 3])",
     "0\n1\n1\n0\n1\n", ""},
    {"ArrayBeyondRow", "a[5] = 1; x = a[7]", "", Err("a[5] = 1; x = a[7]", 15, "Unknown variable a or array index out of bounds")},
    {"ArrayMissingRow", "b[2, 3] = 1; x = b[1, 0]", "",
     Err("b[2, 3] = 1; x = b[1, 0]", 18, "Unknown variable b or array index out of bounds")},
    {"ArrayBeyondColumn", "b[2, 3] = 1; x = b[2, 4]", "",
     Err("b[2, 3] = 1; x = b[2, 4]", 18, "Unknown variable b or array index out of bounds")},
    {"ArrayOneIsTwo", "a[0, 7] = 'q'; " SDM "(a[7])", "q\n", ""},
    {"NegativeIndex", "a[-1] = 1", "", Err("a[-1] = 1", 1, "Negative array index")},
    {"IndexTooBig", "a[32000] = 1", "", Err("a[32000] = 1", 1, "Array index >= 32000")},
    {"StringIndex", "a['x'] = 1", "", Err("a['x'] = 1", 1, "Wrong type of array index")},
    {"StringScope", "s = 'q'; x = s.y", "", Err("s = 'q'; x = s.y", 16, "Wrong type of variable index")},
    {"Locals", "var v; v = 2; " SDM "(v); " SDM "(local.v)", "2\n2\n", ""},
    {"LocalBeforeWrite", "var v; x = v", "", Err("var v; x = v", 12, "Unknown variable v")},
    {"LocalArray", "var v; v[3] = 4; " SDM "(v[3] + v[0])", "4\n", ""},
    {"ReadOnlyBuiltin", "fps = 5", "", Err("fps = 5", 1, "Cannot assign to the variable")},
    {"WritableBuiltin", "room_speed = 12.6; " SDM "(room_speed)", "13\n", ""},
    {"BuiltinNotGlobal", "x = global.room_speed", "", Err("x = global.room_speed", 12, "Unknown variable room_speed")},
    {"BuiltinGlobalWrite", "global.fps = 1", "", Err("global.fps = 1", 8, "Cannot assign to the variable")},
    {"GlobalDot", "global.g = 3; " SDM "(global.g)", "3\n", ""},
    {"Globalvar", "globalvar g; g = 4; " SDM "(global.g)", "4\n", ""},
    {"NooneRead", "x = noone.y", "", Err("x = noone.y", 11, "Unknown variable y")},
    {"NooneWrite", "noone.y = 1", "", Err("noone.y = 1", 7, "Cannot assign to the variable")},
    {"ObjectWithoutInstances", "(5).y = 1; " SDM "('ok')", "ok\n", ""},
    {"CompoundWritesBackOnError", "x = 1; x += 'a'", "", Err("x = 1; x += 'a'", 13, "Wrong type of arguments to +.")},
    {"FirstErrorOnly", "x = nope1 + nope2", "", Err("x = nope1 + nope2", 5, "Unknown variable nope1")},
    {"BuiltinErrorContinues", "fail(); " SDM "('after')", "after\n", "Failing on purpose.\n"},
    {"ErrorLast", "fail(); " SDM "(error_last); " SDM "(error_occurred)", "Failing on purpose.\n1\n",
     "Failing on purpose.\n"},
};
// Statement cases share the fixture and the check of the value cases, under the prefix Statements.
INSTANTIATE_TEST_SUITE_P(Statements, Programs, ::testing::ValuesIn(kStatementCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Rules these expectations fix: a program that opens with a block ends at its }, so code after it
// is an error; statements need no semicolons; 16 arguments are accepted and a 17th is an error; a
// unary operator on a constant string fails at compile time, with nothing printed, but a binary
// one only when run, after the 1 is printed; 1.2.3 prints 1.23; $ starts a hexadecimal number;
// keywords are case-sensitive, so IF is a variable; an unterminated block comment runs to the end
// without error; a byte above 127 is an unexpected symbol.
const Case kCompileCases[] = {
    {"UnexpectedSymbol", "x = #", "", Err("x = #", 5, "Unexpected symbol.")},
    {"HighCharacter", "x = \xE9", "", Err("x = \xE9", 5, "Unexpected symbol.")},
    {"ProgramEnds", "{ x = 1 } y = 2", "", Err("{ x = 1 } y = 2", 11, "Program ends before end of the code.")},
    {"NoSemicolonNeeded", "x = 1 y = 2 " SDM "(x + y)", "3\n", ""},
    {"BeginEnd", "begin x = 1; " SDM "(x) end", "1\n", ""},
    {"ThreeIndices", "a[1, 2, 3] = 0", "", Err("a[1, 2, 3] = 0", 7, "Only 1- and 2-dimensional arrays are supported.")},
    {"SeventeenArguments", "x = vararg(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", "",
     Err("x = vararg(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)", 53, "Wrong number of arguments to function or script.")},
    {"SixteenArguments", SDM "(vararg(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16))", "16\n", ""},
    {"WrongArgumentCount", SDM "(1, 2)", "", Err(SDM "(1, 2)", 24, "Wrong number of arguments to function or script.")},
    {"UnknownFunction", "x = nofunc(1)", "", Err("x = nofunc(1)", 5, "Unknown function or script: nofunc")},
    {"RedeclareBuiltin", "var room_speed;", "", Err("var room_speed;", 5, "Cannot redeclare a builtin variable.")},
    {"AssignToConstant", "pi = 3", "", Err("pi = 3", 1, "Variable name expected.")},
    {"AssignmentOperator", "x == 3", "", Err("x == 3", 3, "Assignment operator expected.")},
    {"StringBeforeDot", "x = 'a'.b", "", Err("x = 'a'.b", 9, "Left hand side must be a real value.")},
    {"UnaryFoldError", "x = -'a'", "", Err("x = -'a'", 6, "Wrong type of arguments to unary operator.")},
    {"BinaryFoldIsRuntime", SDM "(1); x = 'a' - 1", "1\n", Err(SDM "(1); x = 'a' - 1", 34, "Wrong type of arguments to -.")},
    {"MissingParen", "x = (1 + 2", "", Err("x = (1 + 2", 10, "Symbol ) expected.")},
    {"MissingBrace", "{ x = 1", "", Err("{ x = 1", 7, "Symbol } expected.")},
    {"SwitchBrace", "switch 1 x = 1", "", Err("switch 1 x = 1", 10, "Symbol { expected.")},
    {"CaseColon", "switch 1 { case 1 x = 1 }", "", Err("switch 1 { case 1 x = 1 }", 19, "Symbol : expected.")},
    {"UntilExpected", "do x = 1 while", "", Err("do x = 1 while", 10, "Keyword until expected.")},
    {"ForParen", "for i = 0", "", Err("for i = 0", 5, "Symbol ( expected.")},
    {"ForCloseParen", "for (i = 0; i < 1; i += 1 x = 1", "",
     Err("for (i = 0; i < 1; i += 1 x = 1", 27, "Symbol ) expected.")},
    {"IndexBracket", "a[1 2] = 0", "", Err("a[1 2] = 0", 5, "Symbol , or ] expected.")},
    {"IndexBracket2", "a[1, 2 3] = 0", "", Err("a[1, 2 3] = 0", 8, "Symbol ] expected.")},
    {"ArgumentList", "x = trace(1 2)", "", Err("x = trace(1 2)", 13, "Symbol , or ) expected.")},
    {"UnexpectedEnd", "if 1", "", Err("if 1", 4, "Unexpected end of code reached.")},
    {"DotNeedsVariable", "x = self.5", "", Err("x = self.5", 9, "Variable name expected.")},
    {"KeywordCase", "IF = 1; " SDM "(IF)", "1\n", ""},
    {"CommentsAndStrings",
     "// line comment\n" SDM "(\"it's\" + '\"q\"') /* block */ " SDM "(1.2.3)", "it's\"q\"\n1.23\n", ""},
    {"HexNumbers", SDM "($FF); " SDM "($ff + 1)", "255\n256\n", ""},
    {"NotEqualForms", SDM "(1 <> 2); " SDM "(1 != 1)", "1\n0\n", ""},
    {"DotsAndParens", "x = 5; " SDM "(-self.x); " SDM "((-1).x); " SDM "(self.x * 2)", "-5\n5\n10\n", ""},
    {"WithWithoutParens", "x = 1; with self x = 2; " SDM "(x)", "2\n", ""},
    {"EmptyProgram", "  // nothing\n", "", ""},
    {"UnterminatedComment", SDM "(1) /* open", "1\n", ""},
};
// The prefix Compile keeps these names apart from cases of the same name in the other suites, such
// as RepeatString.
INSTANTIATE_TEST_SUITE_P(Compile, Programs, ::testing::ValuesIn(kCompileCases),
                         [](const auto& i) { return std::string(i.param.name); });

#undef SDM

}  // namespace
}  // namespace kv::test
