#include "script/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/number_text.h"

namespace kv {

namespace detail {

StrRep g_empty_str = {1u << 30, 0, 0, {0}};

StrRep* NewStr(const char* p, size_t n, size_t cap) {
  if (cap < n) cap = n;
  auto* r = static_cast<StrRep*>(std::malloc(offsetof(StrRep, data) + cap + 1));
  if (!r) throw std::bad_alloc();
  r->refs = 1;
  r->size = uint32_t(n);
  r->cap = uint32_t(cap);
  if (n && p) std::memcpy(r->data, p, n);
  r->data[n] = 0;
  return r;
}

void FreeStr(StrRep* r) {
  if (r != &g_empty_str) std::free(r);
}

}  // namespace detail

void RValue::AssignText(std::string_view s) {
  real_ = 0.0;
  if (s.empty()) {
    str_ = &detail::g_empty_str;
    ++str_->refs;
  } else {
    str_ = detail::NewStr(s.data(), s.size(), s.size());
  }
}

void RValue::Append(std::string_view s) {
  if (!str_) {
    AssignText(s);
    return;
  }
  if (s.empty()) return;
  size_t n = str_->size;
  size_t need = n + s.size();
  if (str_->refs == 1 && str_ != &detail::g_empty_str && need <= str_->cap) {
    std::memcpy(str_->data + n, s.data(), s.size());
    str_->size = uint32_t(need);
    str_->data[need] = 0;
    return;
  }
  // Grow geometrically so that a loop of appends to one variable stays linear.
  size_t cap = need < 16 ? 16 : need + need / 2;
  detail::StrRep* r = detail::NewStr(str_->data, n, cap);
  std::memcpy(r->data + n, s.data(), s.size());
  r->size = uint32_t(need);
  r->data[need] = 0;
  Drop();
  str_ = r;
}

char* RValue::MakeString(size_t n) {
  Drop();
  real_ = 0.0;
  if (n == 0) {
    str_ = &detail::g_empty_str;
    ++str_->refs;
    return str_->data;
  }
  str_ = detail::NewStr(nullptr, 0, n);
  str_->size = uint32_t(n);
  str_->data[n] = 0;
  return str_->data;
}

int64_t RoundHalfEvenSlow(double x) {
  if (x != x) return 0;
  if (x >= 9223372036854775807.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(std::nearbyint(x));
}

namespace {

// Rounds the decimal digit text of a non-negative number (digits "int.frac", exact)
// half away from zero to `decimals` places; returns integer and fraction digits.
void RoundDecimalText(const std::string& exact, int decimals, std::string& ip, std::string& fp) {
  size_t dot = exact.find('.');
  ip = exact.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : exact.substr(dot + 1);
  while (int(frac.size()) <= decimals) frac.push_back('0');
  bool up = frac[size_t(decimals)] >= '5';
  fp = frac.substr(0, size_t(decimals));
  if (up) {
    // Carry through the fraction, then the integer part.
    int i = int(fp.size()) - 1;
    for (; i >= 0; --i) {
      if (fp[size_t(i)] == '9') {
        fp[size_t(i)] = '0';
      } else {
        ++fp[size_t(i)];
        break;
      }
    }
    if (i < 0) {
      int j = int(ip.size()) - 1;
      for (; j >= 0; --j) {
        if (ip[size_t(j)] == '9') {
          ip[size_t(j)] = '0';
        } else {
          ++ip[size_t(j)];
          break;
        }
      }
      if (j < 0) ip.insert(ip.begin(), '1');
    }
  }
}

}  // namespace

std::string RealToString(double x) {
  if (!(x == x) || x >= 9223372036854775808.0 || x < -9223372036854775808.0) return "ERROR";
  int64_t r = RoundHalfEven(x);
  if (double(r) == x) return std::to_string(r);
  bool neg = x < 0;
  double a = std::fabs(x);
  char buf[128];
  if (a >= 1e10) {
    // Too many digits before the point for ten significant digits: exponent form.
    FormatReal(buf, sizeof buf, 'E', 9, x);
    return buf;
  }
  int int_digits = a < 1 ? 0 : int(std::to_string(int64_t(a)).size());
  int decimals = 10 - int_digits;
  if (decimals > 2) decimals = 2;
  // glibc prints the exact binary value, so the rounding below sees every digit.
  FormatReal(buf, sizeof buf, 'f', 60, a);
  std::string ip, fp;
  RoundDecimalText(buf, decimals, ip, fp);
  while (fp.size() < 2) fp.push_back('0');
  // A negative value keeps its sign even when it rounds to zero ("-0.00").
  std::string out;
  if (neg) out.push_back('-');
  out += ip.empty() ? "0" : ip;
  out.push_back('.');
  out += fp;
  return out;
}

}  // namespace kv
