// The one comparison rule of the data structures: every search, sort, map key order,
// priority order and value test goes through CompareValues, so they all agree on what
// "equal" means under the settable precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/value.h"

namespace kv::ds {

inline constexpr double kDefaultPrecision = 0.00000001;

namespace detail {
extern double g_precision;
}  // namespace detail

// The process-wide precision (never negative; NaN makes reals compare exactly).
inline double Precision() { return detail::g_precision; }
inline void SetPrecision(double p) { detail::g_precision = std::fabs(p); }

// Two reals: -1 less, 0 equal, 1 greater. Equal when within the precision of each other;
// with precision 0 the tolerance is relative (1e-12 of the smaller magnitude, at least
// 1e-12). Identical numbers are always equal, so that infinities find themselves.
inline int CompareReals(double a, double b) {
  if (a == b) return 0;
  const double p = Precision();
  const double d = std::fabs(a - b);
  if (p > 0) {
    if (d <= p) return 0;
  } else if (p == 0) {
    double m = std::fmin(std::fabs(a), std::fabs(b)) * 1e-12;
    if (d <= (m > 1e-12 ? m : 1e-12)) return 0;
  }
  // A NaN is neither less nor within the precision: it lands here as "greater", like
  // an unordered result of the script language's own comparisons (never equal).
  return a < b ? -1 : 1;
}

// Ordinal byte comparison; a prefix is smaller than the longer text.
inline int CompareTexts(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Reals are smaller than strings; two reals compare with the precision; two strings by
// their bytes.
inline int CompareValues(const RValue& a, const RValue& b) {
  const bool as = a.IsString(), bs = b.IsString();
  if (!as && !bs) return CompareReals(a.Real(), b.Real());
  if (as && bs) return CompareTexts(a.Str(), b.Str());
  return as ? 1 : -1;
}

// A strict total order without any tolerance: reals numerically (NaN excluded by the
// callers), then strings by their bytes. Sequences sorted by it answer every
// tolerance-based boundary search the same way a literal binary search does.
inline bool StrictLess(const RValue& a, const RValue& b) {
  const bool as = a.IsString(), bs = b.IsString();
  if (!as && !bs) return a.Real() < b.Real();
  if (as && bs) return CompareTexts(a.Str(), b.Str()) < 0;
  return bs;
}

inline bool IsNaNValue(const RValue& v) { return v.IsReal() && std::isnan(v.Real()); }

}  // namespace kv::ds
