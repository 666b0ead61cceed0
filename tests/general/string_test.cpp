// Number formatting and string handling.
#include <gtest/gtest.h>

#include "general_cases.h"

namespace kv::test {
namespace {

TEST(Format, StringFormat) {
  CheckCases({
      Show("string_format(3.14159, 8, 3)", "   3.142"),
      Show("string_format(2, 1, 0)", "2"),
      Show("string_format('ab', 5, 2)", "ab"),
      Show("string_format(-0.5, 6, 1)", "  -0.5"),
      // Halves are rounded away from zero, on the exact value of the real.
      Show("string_format(0.125, 0, 2)", "0.13"),
      Show("string_format(2.5, 0, 0)", "3"),
      Show("string_format(-2.5, 0, 0)", "-3"),
      Show("string_format(99.5, 0, 0)", "100"),
      Show("string_format(0.996, 0, 2)", "1.00"),
      Show("string_format(1.005, 0, 2)", "1.00"),  // the real is 1.00499999999999989...
      // At most 18 significant digits.
      Show("string_format(1 / 3, 0, 18)", "0.333333333333333315"),
      Show("string_format(123456789012345678, 0, 2)", "123456789012345680.00"),
      Show("string_format(power(10, 18), 0, 2)", "1.00000000000000000E+18"),
      // Decimals outside 0 .. 18 are held to that range.
      Show("string_format(123.456, 0, -3)", "123"),
      Show("string_format(1, 0, 30)", "1.000000000000000000"),
      Show("string_format(1 / 3, 0, 2.5)", "0.33"),
      // Padding no string can hold is a failed conversion.
      Show("string_format(5, 2000000000, 0)", "ERROR"),
      Show("string(3)", "3"),
      Show("string(-0.5)", "-0.50"),
  });
}

TEST(Strings, CharactersAndLength) {
  CheckCases({
      Show("chr(65)", "A"),
      Show("chr(321)", "A"),
      Show("chr(-191)", "A"),
      Show("ord('')", "0"),
      Show("ord('ABC')", "65"),
      Show("ord(chr(233))", "233"),
      Show("string_length('hello')", "5"),
      Show("string_length(12345)", "0"),  // a real has no text
      Show("string_length(chr(0) + 'a')", "2"),
  });
}

TEST(Strings, PositionsCopiesDeletesInserts) {
  CheckCases({
      Show("string_pos('', 'abc')", "0"),
      Show("string_pos('b', 'abcb')", "2"),
      Show("string_pos('B', 'abc')", "0"),
      Show("string_pos('cb', 'abcb')", "3"),
      Show("string_copy('hello', 2, 100)", "ello"),
      Show("string_copy('hello', 0, 2)", "he"),
      Show("string_copy('hello', -5, 3)", "hel"),
      Show("string_copy('hello', 6, 1)", ""),
      Show("string_copy('hello', 2, -1)", ""),
      Show("string_copy('hello', 2, power(10, 300))", "ello"),
      Show("string_copy('hello', 1.5, 2.5)", "el"),  // 2 and 2, ties to even
      Show("string_char_at('hello', 0)", "h"),
      Show("string_char_at('hello', 5)", "o"),
      Show("string_char_at('hello', 6)", ""),
      Show("string_delete('hello', 2, 2)", "hlo"),
      Show("string_delete('hello', 9, 1)", "hello"),
      Show("string_delete('hello', 0, 2)", "hello"),
      Show("string_delete('hello', 4, 100)", "hel"),
      Show("string_delete('hello', 1, 0)", "hello"),
      Show("string_delete('hello', 1, -3)", "hello"),
      Show("string_insert('X', 'abc', 10)", "abcX"),
      Show("string_insert('X', 'abc', 0)", "Xabc"),
      Show("string_insert('X', 'abc', 2)", "aXbc"),
      Show("string_insert('X', 'abc', 4)", "abcX"),
      Show("string_insert('X', '', 1)", "X"),
  });
}

TEST(Strings, LettersAndRepeats) {
  CheckCases({
      Show("string_lower('ABC def!')", "abc def!"),
      Show("string_upper('abc DEF!')", "ABC DEF!"),
      // Letters beyond A-Z (here the accented capital E of the 8-bit character set) stay.
      Show("string_lower('AB' + chr(201)) == 'ab' + chr(201)", "1"),
      Show("string_upper('ab' + chr(233)) == 'AB' + chr(233)", "1"),
      Show("string_letters('a1B2_c')", "aBc"),
      Show("string_digits('a1B2_c3')", "123"),
      Show("string_lettersdigits('a1B2_c! 3')", "a1B2c3"),
      Show("string_repeat('ab', 3)", "ababab"),
      Show("string_repeat('ab', 0)", ""),
      Show("string_repeat('ab', -2)", ""),
      Show("string_repeat('ab', 2.5)", "abab"),
      Show("string_length(string_repeat('abc', 1000))", "3000"),
      // Nothing to repeat: done at once, whatever the count.
      Show("string_repeat('', 1000000000000000)", ""),
      Show("string_repeat('ab', 1000000000)", "0", "Resulting string is too long."),
  });
}

TEST(Strings, ReplaceAndCount) {
  CheckCases({
      Show("string_replace('abab', 'ab', 'x')", "xab"),
      Show("string_replace('abc', '', 'x')", "abc"),
      Show("string_replace('abc', 'z', 'x')", "abc"),
      Show("string_replace('abc', 'c', 'cde')", "abcde"),
      Show("string_replace_all('aaa', 'aa', 'b')", "ba"),
      // An empty pattern occurs nowhere, so the text comes back as it is.
      Show("string_replace_all('abc', '', 'x')", "abc"),
      // The inserted text is not searched again.
      Show("string_replace_all('a.b.c', '.', '..')", "a..b..c"),
      Show("string_replace_all('aaaa', 'a', '')", ""),
      Show("string_replace_all('xyz', 'q', 'r')", "xyz"),
      Show("string_count('aa', 'aaaa')", "2"),
      Show("string_count('aa', 'aaa')", "1"),
      Show("string_count('', 'abc')", "0"),
      Show("string_count('x', 'abc')", "0"),
      {"s = string_repeat('a', 1000000); r = string_replace_all(s, 'a', string_repeat('b', 2000));"
       "show_debug_message(r)",
       "0", "Resulting string is too long."},
  });
}

}  // namespace
}  // namespace kv::test
