/*
 * Converts between doubles and decimal text without depending on the locale, on top of
 * std::from_chars and std::to_chars. DecimalToReal handles the sign itself, and when a value is
 * out of range it uses DecimalMagnitude to choose between infinity and zero.
 */
#include "base/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace kv {

namespace {

// Where the first nonzero digit stands relative to the point (1 for "5", -1 for "0.05"),
// plus the exponent: above 0 the value is at least 1.
long DecimalMagnitude(const char* p, const char* end) {
  // Leading zeros are skipped in both parts: "0012.5" has two integer digits and "0.005" two
  // fraction zeros, giving magnitudes 2 and -2.
  long int_digits = 0, fraction_zeros = 0;
  bool after_point = false, nonzero = false;
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      after_point = true;
    } else if (nonzero || *p != '0') {
      nonzero = true;
      if (!after_point) ++int_digits;
    } else if (after_point) {
      ++fraction_zeros;
    }
  }
  // An all-zero mantissa gives a value far below 0, which the caller reads as zero.
  if (!nonzero) return std::numeric_limits<long>::min() / 2;
  long mag = int_digits > 0 ? int_digits : -fraction_zeros;
  if (p < end) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    long exp = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) exp = std::min(exp * 10 + (*p - '0'), 100000000L);
    mag += negative ? -exp : exp;
  }
  return mag;
}

}  // namespace

double DecimalToReal(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = false;
  // The sign is taken here because from_chars refuses a '+'. A second sign returns 0 so that "--5"
  // does not come back as 5.
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p < end && (*p == '+' || *p == '-')) return 0;  // a second sign reads nothing
  double v = 0;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  // On a range error from_chars leaves v unchanged, so the magnitude decides: "1e400" gives 401
  // and infinity, "1e-400" gives -399 and 0.
  if (r.ec == std::errc::result_out_of_range)
    v = DecimalMagnitude(p, r.ptr) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  else if (r.ec != std::errc())
    v = 0;
  return negative ? -v : v;
}

size_t FormatReal(char* buf, size_t size, char conversion, int precision, double x) {
  if (size == 0) return 0;
  std::chars_format f = conversion == 'f'   ? std::chars_format::fixed
                        : conversion == 'E' ? std::chars_format::scientific
                                            : std::chars_format::general;
  if (!std::isfinite(x)) {
    const char* word = std::isnan(x) ? "NAN" : (x < 0 ? "-INF" : "INF");
    std::string_view w(word);
    if (w.size() + 1 > size) {
      buf[0] = 0;
      return 0;
    }
    w.copy(buf, w.size());
    buf[w.size()] = 0;
    return w.size();
  }
  // One byte is held back for the terminator; text that does not fit makes to_chars fail, and buf
  // is left empty.
  std::to_chars_result r = std::to_chars(buf, buf + size - 1, x, f, precision);
  if (r.ec != std::errc()) {
    buf[0] = 0;
    return 0;
  }
  *r.ptr = 0;
  size_t n = size_t(r.ptr - buf);
  if (conversion != 'f') {
    // printf's upper-case forms write "E"; the exponent keeps at least two digits, as there.
    for (size_t i = 0; i < n; ++i)
      if (buf[i] == 'e') buf[i] = 'E';
  }
  return n;
}

}  // namespace kv
