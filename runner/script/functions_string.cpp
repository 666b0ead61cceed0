// Conversions between numbers and text, and string handling. Strings are 8-bit and count
// positions from 1. Results are built in place in the value's own buffer; a result longer
// than a value may hold is refused with "Resulting string is too long.".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "script/errors.h"
#include "base/number_text.h"
#include "script/function_table.h"
#include "script/functions_internal.h"

namespace kv {

char* MakeResultString(RValue& result, size_t length) {
  if (length > kMaxStringLength) {
    ReportRuntimeError("Resulting string is too long.", false);
    result.Clear();
    return nullptr;
  }
  return result.MakeString(length);
}

namespace {

// ---- string_format ----

// Rounds the exact decimal digits `d` (integer digits first, the point after `point`
// digits) half away from zero, keeping digits before index `keep`; carries may add a
// leading digit (then `point` grows).
void RoundDigits(std::string& d, size_t& point, size_t keep) {
  bool up = keep < d.size() && d[keep] >= '5';
  d.resize(std::min(keep, d.size()));
  if (!up) return;
  size_t i = d.size();
  while (i > 0) {
    --i;
    if (d[i] == '9') {
      d[i] = '0';
    } else {
      ++d[i];
      return;
    }
  }
  d.insert(d.begin(), '1');
  ++point;
}

// Fixed-point text with `dec` decimals (0 to 18) and at most 18 significant digits, "."
// as the separator; the exponent form beyond 18 digits before the point.
std::string FormatFixed(double x, int dec) {
  if (!std::isfinite(x)) return "ERROR";
  double a = std::fabs(x);
  char small[64];
  if (a >= 1e18) {
    FormatReal(small, sizeof small, 'E', 17, x);
    return small;
  }
  // A double is m * 2^(exp - 53) with a 53-bit m, so it has at most 53 - exp decimal
  // fraction digits (1074 at most): with that many places glibc prints the value exactly
  // and the rounding below sees the true digits. Digits past them are zeros.
  int exp = 0;
  std::frexp(a, &exp);
  int places = std::clamp(53 - exp, 0, 1080);
  static thread_local std::string buf(1200, '\0');
  size_t n = FormatReal(buf.data(), buf.size(), 'f', places, a);
  std::string_view text(buf.data(), n);
  size_t dot = text.find('.');
  std::string digits(text.substr(0, dot));
  if (digits == "0") digits.clear();
  size_t point = digits.size();
  if (dot != std::string_view::npos) digits.append(text.substr(dot + 1));
  size_t first = digits.find_first_not_of('0');
  size_t keep = point + size_t(dec);
  if (first != std::string::npos) keep = std::min(keep, first + 18);
  RoundDigits(digits, point, keep);
  std::string out;
  if (x < 0) out.push_back('-');
  if (point == 0) {
    out.push_back('0');
  } else {
    out.append(digits, 0, point);
  }
  if (dec > 0) {
    out.push_back('.');
    std::string frac = digits.size() > point ? digits.substr(point) : std::string();
    frac.resize(size_t(dec), '0');
    out += frac;
  }
  return out;
}

KV_FUNCTION(FnStringFormat) {
  if (args[0].IsString()) {
    result = args[0];
    return;
  }
  int64_t dec = std::clamp<int64_t>(WholeArg(args[2]), 0, 18);
  std::string text = FormatFixed(args[0].Real(), int(dec));
  int64_t tot = WholeArg(args[1]);
  if (tot > int64_t(kMaxStringLength)) {
    // Padding that no string can hold is a failed conversion.
    result.SetString("ERROR");
    return;
  }
  size_t pad = tot > int64_t(text.size()) ? size_t(tot) - text.size() : 0;
  char* p = result.MakeString(pad + text.size());
  std::memset(p, ' ', pad);
  std::memcpy(p + pad, text.data(), text.size());
}

// ---- characters ----

KV_FUNCTION(FnChr) {
  char c = char(uint8_t(uint64_t(WholeArg(args[0]))));
  result.SetString(std::string_view(&c, 1));
}

KV_FUNCTION(FnOrd) {
  std::string_view s = args[0].Str();
  result.SetReal(s.empty() ? 0.0 : double(static_cast<unsigned char>(s[0])));
}

KV_FUNCTION(FnStringLength) { result.SetReal(double(args[0].Length())); }

// ---- positions ----

KV_FUNCTION(FnStringPos) {
  std::string_view sub = args[0].Str(), s = args[1].Str();
  if (sub.empty()) return;
  size_t p = s.find(sub);
  if (p != std::string_view::npos) result.SetReal(double(p + 1));
}

// The characters from position `index` (below 1 counts as 1), at most `count` of them.
std::string_view Copy(std::string_view s, int64_t index, int64_t count) {
  int64_t len = int64_t(s.size());
  if (index < 1) index = 1;
  if (index > len || count <= 0) return {};
  int64_t avail = len - index + 1;
  return s.substr(size_t(index - 1), size_t(std::min(count, avail)));
}

KV_FUNCTION(FnStringCopy) {
  result.SetString(Copy(args[0].Str(), WholeArg(args[1]), WholeArg(args[2])));
}

KV_FUNCTION(FnStringCharAt) { result.SetString(Copy(args[0].Str(), WholeArg(args[1]), 1)); }

KV_FUNCTION(FnStringDelete) {
  std::string_view s = args[0].Str();
  int64_t len = int64_t(s.size()), index = WholeArg(args[1]), count = WholeArg(args[2]);
  if (index < 1 || index > len || count <= 0) {
    result.SetString(s);
    return;
  }
  size_t start = size_t(index - 1), n = size_t(std::min(count, len - index + 1));
  char* p = result.MakeString(s.size() - n);
  std::memcpy(p, s.data(), start);
  std::memcpy(p + start, s.data() + start + n, s.size() - start - n);
}

KV_FUNCTION(FnStringInsert) {
  std::string_view sub = args[0].Str(), s = args[1].Str();
  int64_t index = WholeArg(args[2]);
  size_t at = index < 1 ? 0 : index > int64_t(s.size()) ? s.size() : size_t(index - 1);
  char* p = MakeResultString(result, s.size() + sub.size());
  if (!p) return;
  std::memcpy(p, s.data(), at);
  std::memcpy(p + at, sub.data(), sub.size());
  std::memcpy(p + at + sub.size(), s.data() + at, s.size() - at);
}

// ---- letters ----

template <char From, char To>
void ChangeCase(RValue& result, std::string_view s) {
  char* p = result.MakeString(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    p[i] = c >= From && c <= To ? char(c ^ 0x20) : c;
  }
}

KV_FUNCTION(FnStringLower) { ChangeCase<'A', 'Z'>(result, args[0].Str()); }
KV_FUNCTION(FnStringUpper) { ChangeCase<'a', 'z'>(result, args[0].Str()); }

KV_FUNCTION(FnStringRepeat) {
  std::string_view s = args[0].Str();
  int64_t count = WholeArg(args[1]);
  if (count < 1 || s.empty()) {
    result.SetString("");
    return;
  }
  if (uint64_t(count) > kMaxStringLength / s.size()) {
    MakeResultString(result, kMaxStringLength + 1);  // reports the length
    return;
  }
  size_t total = s.size() * size_t(count);
  char* p = result.MakeString(total);
  std::memcpy(p, s.data(), s.size());
  // Doubling copies: log(count) memcpy calls instead of count of them.
  for (size_t done = s.size(); done < total;) {
    size_t n = std::min(done, total - done);
    std::memcpy(p + done, p, n);
    done += n;
  }
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetterOrDigit(char c) { return IsLetter(c) || IsDigit(c); }

template <bool (*Keep)(char)>
KV_FUNCTION(FnKeep) {
  std::string_view s = args[0].Str();
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (Keep(c)) out.push_back(c);
  }
  result.SetString(out);
}

// ---- replacing and counting ----

// Occurrences of `sub` in `s` from left to right without overlap (sub not empty).
size_t CountOf(std::string_view s, std::string_view sub) {
  size_t n = 0;
  for (size_t p = s.find(sub); p != std::string_view::npos; p = s.find(sub, p + sub.size())) ++n;
  return n;
}

// Replaces the first `limit` occurrences (found as CountOf finds them).
void Replace(RValue& result, std::string_view s, std::string_view sub, std::string_view with,
             size_t limit) {
  size_t n = std::min(limit, CountOf(s, sub));
  if (n == 0) {
    result.SetString(s);
    return;
  }
  // Compute the length first: a replacement may grow the text beyond what a value holds.
  size_t length;
  if (with.size() >= sub.size()) {
    size_t grow = with.size() - sub.size();
    if (grow && n > (kMaxStringLength - std::min(s.size(), kMaxStringLength)) / grow) {
      MakeResultString(result, kMaxStringLength + 1);
      return;
    }
    length = s.size() + n * grow;
  } else {
    length = s.size() - n * (sub.size() - with.size());
  }
  char* p = MakeResultString(result, length);
  if (!p) return;
  size_t from = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t at = s.find(sub, from);
    std::memcpy(p, s.data() + from, at - from);
    p += at - from;
    std::memcpy(p, with.data(), with.size());
    p += with.size();
    from = at + sub.size();
  }
  std::memcpy(p, s.data() + from, s.size() - from);
}

KV_FUNCTION(FnStringReplace) {
  std::string_view sub = args[1].Str();
  if (sub.empty()) {
    result.SetString(args[0].Str());
    return;
  }
  Replace(result, args[0].Str(), sub, args[2].Str(), 1);
}

// An empty pattern occurs nowhere: the text comes back unchanged (rather than looping).
KV_FUNCTION(FnStringReplaceAll) {
  std::string_view sub = args[1].Str();
  if (sub.empty()) {
    result.SetString(args[0].Str());
    return;
  }
  Replace(result, args[0].Str(), sub, args[2].Str(), SIZE_MAX);
}

KV_FUNCTION(FnStringCount) {
  std::string_view sub = args[0].Str();
  if (sub.empty()) return;
  result.SetReal(double(CountOf(args[1].Str(), sub)));
}

}  // namespace

KV_REGISTRATION void RegisterStringFunctions() {
  AddFunction("string_format", FnStringFormat, 3);
  AddFunction("chr", FnChr, 1);
  AddFunction("ord", FnOrd, 1);
  AddFunction("string_length", FnStringLength, 1);
  AddFunction("string_pos", FnStringPos, 2);
  AddFunction("string_copy", FnStringCopy, 3);
  AddFunction("string_char_at", FnStringCharAt, 2);
  AddFunction("string_delete", FnStringDelete, 3);
  AddFunction("string_insert", FnStringInsert, 3);
  AddFunction("string_lower", FnStringLower, 1);
  AddFunction("string_upper", FnStringUpper, 1);
  AddFunction("string_repeat", FnStringRepeat, 2);
  AddFunction("string_letters", FnKeep<IsLetter>, 1);
  AddFunction("string_digits", FnKeep<IsDigit>, 1);
  AddFunction("string_lettersdigits", FnKeep<IsLetterOrDigit>, 1);
  AddFunction("string_replace", FnStringReplace, 3);
  AddFunction("string_replace_all", FnStringReplaceAll, 3);
  AddFunction("string_count", FnStringCount, 2);
}

}  // namespace kv
