// Random numbers, arithmetic, several-value functions, directions and distances.
#include <gtest/gtest.h>

#include "general_cases.h"
#include "base/random.h"
#include "script_harness.h"

namespace kv::test {
namespace {

// Halves go to the even neighbour: round(2.5) gives 2 and round(3.5) gives 4. sign treats 1e-14 as
// 0 but 1e-13 as nonzero. A value with a fraction prints with two decimals, as abs(-2.5) shows.
// frac keeps the argument's sign.
TEST(Arithmetic, RoundingAndParts) {
  // Each Show gives an expression and the text it should print. A third argument gives the
  // expected error message.
  CheckCases({
      Show("abs(-2.5)", "2.50"),
      Show("round(2.5)", "2"),
      Show("round(3.5)", "4"),
      Show("round(-2.5)", "-2"),
      Show("floor(-2.5)", "-3"),
      Show("ceil(-2.5)", "-2"),
      Show("floor(2.999)", "2"),
      // Beyond the 32-bit range the whole number itself, not a wrapped one.
      Show("floor(5000000000.5)", "5000000000"),
      Show("ceil(-5000000000.5)", "-5000000000"),
      Show("sign(0.00000000000001)", "0"),
      Show("sign(-0.0000000000001)", "-1"),
      Show("sign(0.0000000000001)", "1"),
      Show("sign(-7)", "-1"),
      Show("frac(-2.75)", "-0.75"),
      Show("frac(3.25)", "0.25"),
      Show("sqr(-3)", "9"),
      Show("degtorad(180) == pi", "1"),
      Show("radtodeg(pi)", "180"),
  });
}

// A failing call reports an error named after the function and gives 0, never a NaN or infinity.
// logn takes the base first, so a base of 1 fails: its logarithm is 0. arctan2(0, 0) gives 0
// without a report.
TEST(Arithmetic, FloatingPointFailuresReportAndGiveZero) {
  CheckCases({
      Show("sqrt(16)", "4"),
      Show("sqrt(-1)", "0", "Cannot apply sqrt to negative number."),
      Show("exp(0)", "1"),
      Show("exp(1000)", "0", "Error in function exp()."),
      Show("exp(-1000)", "0"),  // an underflow is no error
      Show("string_format(ln(10), 0, 15)", "2.302585092994046"),
      Show("ln(0)", "0", "Error in function ln()."),
      Show("ln(-1)", "0", "Error in function ln()."),
      Show("log2(8)", "3"),
      Show("log2(-1)", "0", "Error in function log2()."),
      Show("log10(1000)", "3"),
      Show("log10(0)", "0", "Error in function log10()."),
      Show("string_format(cos(pi), 0, 3)", "-1.000"),
      Show("sin(0) + tan(0)", "0"),
      Show("arcsin(2)", "0", "Error in function arcsin()."),
      Show("arccos(-1.5)", "0", "Error in function arccos()."),
      Show("string_format(arcsin(1), 0, 6)", "1.570796"),
      Show("string_format(arctan(1) * 4, 0, 10)", "3.1415926536"),
      Show("arctan2(1, 0) == pi / 2", "1"),   // y first
      Show("arctan2(0, -1) == pi", "1"),
      Show("arctan2(0, 0)", "0"),
      Show("string_format(logn(2, 8), 0, 6)", "3.000000"),
      Show("logn(1, 5)", "0", "Error in function logn()."),
      Show("logn(2, 0)", "0", "Error in function logn()."),
      Show("logn(0, 5)", "0", "Error in function logn()."),
  });
}

// A zero base fails with exponent -1 but gives 0 quietly with -0.5. A negative base works only
// with whole exponents. 2^31 prints in full, past the signed 32-bit range. 2147483647 is odd, so
// -1 stays -1.
TEST(Arithmetic, Power) {
  CheckCases({
      Show("power(0, 0)", "1"),
      Show("power(0, -1)", "0", "Error in function power()."),
      Show("power(0, -0.5)", "0"),
      Show("power(0, 3)", "0"),
      Show("power(-8, 2)", "64"),
      Show("power(-2, 3)", "-8"),
      Show("power(2, -2)", "0.25"),
      Show("power(2, 31)", "2147483648"),
      Show("string_format(power(2, 0.5), 0, 15)", "1.414213562373095"),
      Show("power(-8, 1 / 3)", "0", "Error in function power()."),
      Show("power(10, 400)", "0", "Error in function power()."),
      // The largest whole exponents finish at once.
      Show("power(1, 2147483647)", "1"),
      Show("power(-1, 2147483647)", "-1"),
      Show("power(0.5, 2147483647)", "0"),
  });
}

// Strings compare character by character, so the prefix 'a' is smaller than 'ab'. With an even
// count, median takes the lower middle value: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2, not 2.5.
// Empty argument lists give 0.
TEST(SeveralValues, MinMaxMeanMedianChoose) {
  CheckCases({
      Show("min(3, 1, 2)", "1"),
      Show("max('b', 'c', 'a')", "c"),
      Show("is_string(max('b', 'c', 'a'))", "1"),
      Show("min('ab', 'a')", "a"),
      Show("max('ab', 'a')", "ab"),
      Show("min()", "0"),
      Show("max()", "0"),
      // Mixed kinds: every real comes before every string.
      Show("min(5, 'a')", "5"),
      Show("max(5, 'a')", "a"),
      Show("min3(3, 1, 2)", "1"),
      Show("max3(1, 3, 2)", "3"),
      Show("mean(1, 2, 3, 4)", "2.50"),
      Show("mean()", "0"),
      Show("median(4, 1, 3, 2)", "2"),
      Show("median(5)", "5"),
      Show("median(3, 1, 2)", "2"),
      Show("median(2, 2, 1, 3)", "2"),
      Show("median()", "0"),
      Show("median('b', 'a', 'c')", "b"),
      Show("choose()", "0"),
      Show("choose('only')", "only"),
  });
}

// The y axis points down, so (0, 1) lies at 270 degrees and lengthdir_y(10, 90) is -10. The
// distance case is a 3-4-5 triangle.
TEST(Directions, PointDirectionAndLengthdir) {
  CheckCases({
      Show("point_distance(1, 1, 4, 5)", "5"),
      Show("point_direction(0, 0, 1, 0)", "0"),
      Show("point_direction(0, 0, 0, 1)", "270"),
      Show("point_direction(0, 0, 0, -1)", "90"),
      Show("point_direction(0, 0, -1, 0)", "180"),
      Show("point_direction(0, 0, 1, -1)", "45"),
      Show("point_direction(0, 0, 1, 1)", "315"),
      Show("point_direction(5, 5, 5, 5)", "0"),
      // A direction a hair below 360 rounds to 360 itself; it is 0.
      Show("point_direction(0, 0, 1, 0.0000000000000000001)", "0"),
      Show("string_format(lengthdir_x(10, 90), 0, 18)", "0.000000000000000000"),
      Show("string_format(lengthdir_y(10, 90), 0, 18)", "-10.000000000000000000"),
      Show("lengthdir_x(10, 45)", "7.07"),
      Show("lengthdir_y(10, 45)", "-7.07"),
      Show("lengthdir_x(3, 180)", "-3"),
  });
}

// The expected values come from the generator's rule worked by hand:
// seed := seed * 134775813 + 1 (mod 2^32); N(n) = n * seed / 2^32; R = seed / 2^32.
TEST(Random, FixedSeedGivesTheDefinedSequence) {
  // Seed 5 steps to 5 * 134775813 + 1 = 673879066. Then 100 * 673879066 / 2^32 is about 15.69, so
  // irandom(100) prints 15. random_get_seed still prints 5, so setting the seed does not step it.
  // random_range(0, 10) and the huge irandom use the same first seed.
  CheckCases({
      {"random_set_seed(5); show_debug_message(random_get_seed());"
       "show_debug_message(irandom(100)); show_debug_message(irandom(1.5));"
       "show_debug_message(string_format(random(1), 0, 10));"
       "show_debug_message(irandom_range(3, 8)); show_debug_message(irandom_range(-5, 5))",
       "5\n15\n0\n0.5687109567\n6\n-3"},
      {"random_set_seed(123); s = ''; repeat (5) s += string(irandom(99)) + ' ';"
       "show_debug_message(s); show_debug_message(random_get_seed())",
       "85 8 86 85 31 \n1361929348"},
      {"random_set_seed(5); show_debug_message(string_format(random_range(0, 10), 0, 10))",
       "1.5689969668"},
      {"random_set_seed(5); a = choose('x', 'y', 'z'); random_set_seed(5);"
       "show_debug_message(a + choose('x', 'y', 'z'))",
       "xx"},
      // Counts beyond 2^32 use the same upper-bits rule on a wider product.
      {"random_set_seed(5); show_debug_message(irandom(10000000000))", "1568996966"},
  });
}

// Seeds wrap to signed 32 bits: 4294967303 = 2^32 + 7 becomes 7, and 2^31 becomes -2^31. The
// fraction is cut, so 2.5 becomes 2.
TEST(Random, SeedIsThirtyTwoBits) {
  CheckCases({
      {"random_set_seed(-1); show_debug_message(random_get_seed())", "-1"},
      {"random_set_seed(4294967303); show_debug_message(random_get_seed())", "7"},
      {"random_set_seed(2147483648); show_debug_message(random_get_seed())", "-2147483648"},
      {"random_set_seed(2.5); show_debug_message(random_get_seed())", "2"},
      {"randomize(); a = random_get_seed(); randomize(); show_debug_message(a != random_get_seed())",
       "1"},
  });
}

// A case fails on a value out of range, on a fraction where a whole number is due, or on an
// allowed value that never appears. irandom(2.7) gives only 0, 1 and 2.
TEST(Random, RangesStayInside) {
  CheckCases({
      {"ok = 1; repeat (200) if (irandom(0) != 0) ok = 0; show_debug_message(ok)", "1"},
      Show("irandom_range(3, 3)", "3"),
      // Each of 0, 1, 2 appears and nothing else.
      {"var i, seen; seen[0] = 0; seen[1] = 0; seen[2] = 0; ok = 1;"
       "repeat (300) { i = irandom(2.7); if (i < 0 || i > 2 || i != floor(i)) ok = 0; else seen[i] = 1; }"
       "show_debug_message(ok && seen[0] && seen[1] && seen[2])",
       "1"},
      // Backwards ranges are turned round; a negative bound counts down from 0.
      {"var i, seen; seen[0] = 0; seen[1] = 0; seen[2] = 0; ok = 1;"
       "repeat (300) { i = irandom_range(5, 3); if (i < 3 || i > 5) ok = 0; else seen[i - 3] = 1; }"
       "show_debug_message(ok && seen[0] && seen[1] && seen[2])",
       "1"},
      {"var i, seen; seen[0] = 0; seen[1] = 0; seen[2] = 0; ok = 1;"
       "repeat (300) { i = irandom(-2); if (i < -2 || i > 0) ok = 0; else seen[-i] = 1; }"
       "show_debug_message(ok && seen[0] && seen[1] && seen[2])",
       "1"},
      {"ok = 1; repeat (200) { r = random_range(5, 3); if (r < 3 || r > 5) ok = 0; }"
       "show_debug_message(ok)",
       "1"},
      {"ok = 1; repeat (200) { r = random(-2); if (r > 0 || r <= -2) ok = 0; }"
       "show_debug_message(ok)",
       "1"},
      {"ok = 1; repeat (200) { r = irandom_range(0, 10000000000);"
       "if (r < 0 || r > 10000000000 || r != floor(r)) ok = 0; } show_debug_message(ok)",
       "1"},
      // choose gives an argument unchanged, of either kind.
      {"s = 0; r = 0; repeat (100) { c = choose('a', 1);"
       "if (is_string(c)) { if (c == 'a') s = 1; } else if (c == 1) r = 1; } show_debug_message(s && r)",
       "1"},
  });
}

TEST(Random, DrawsShareTheRunnersGenerator) {
  ResetScriptState();
  Random().seed = 77;
  // The copy steps on its own, giving the expected draw without touching the shared generator.
  RandomGenerator copy = Random();
  Outcome o = RunProgram("show_debug_message(irandom(999))");
  // irandom(999) must equal one NextInt(1000); the bound 999 is included.
  EXPECT_EQ(o.output, std::to_string(copy.NextInt(1000)) + "\n");
  // Equal seeds show that the script advanced the shared generator by that same step.
  EXPECT_EQ(Random().seed, copy.seed);
}

}  // namespace
}  // namespace kv::test
