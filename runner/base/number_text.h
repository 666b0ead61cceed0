// Numbers to and from text the same way whatever the process locale is: dialog and font
// libraries may set a locale whose decimal separator is a comma, but game data, game code
// and the files games write always use ".".
#pragma once

#include <cstddef>
#include <string_view>

namespace kv {

// The real that a decimal text gives: an optional sign, digits with an optional "." and
// fraction, an optional exponent ("e" or "E", optional sign, digits). Reading stops at the
// first character that does not fit; nothing readable gives 0. Values beyond the range of
// a double give an infinity, values too small for it 0 (with their sign).
double DecimalToReal(std::string_view text);

// printf-style text of x into buf (always terminated): `conversion` is 'f' (fixed), 'E'
// (exponent form) or 'G' (the shorter of the two), with `precision` digits as printf
// counts them. Returns the length, or 0 when buf is too small.
size_t FormatReal(char* buf, size_t size, char conversion, int precision, double x);

}  // namespace kv
