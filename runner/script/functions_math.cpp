// Random numbers, arithmetic, and directions and distances.
//
// Every random draw steps the runner's one generator, so a fixed seed repeats a whole run.
// The floating-point functions report "Error in function NAME()." where the computation
// leaves the real numbers (a domain error, a division by zero, an overflow) and give 0.
#include <cmath>
#include <cstdint>
#include <string>

#include "base/random.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/functions_internal.h"

namespace kv {

namespace {

constexpr double kPi = 3.141592653589793;
// Reals hold every whole number up to 2^53 exactly; random ranges are kept within that.
constexpr double kWholeLimit = 9007199254740992.0;

void FunctionError(const char* name) {
  ReportRuntimeError(std::string("Error in function ") + name + "().", false);
}

// Stores v, or reports the function's error when the computation did not give a number.
void Checked(RValue& result, double v, const char* name) {
  if (std::isfinite(v)) {
    result.SetReal(v);
  } else {
    FunctionError(name);
  }
}

double ClampWhole(double x) {
  if (!(x == x)) return 0;
  if (x > kWholeLimit) return kWholeLimit;
  if (x < -kWholeLimit) return -kWholeLimit;
  return x;
}

// A whole number from floor(a) to floor(b), both included, in either order: floor(low) +
// N(count). For counts up to 2^32 this is exactly the generator's N(count); larger counts
// (up to 2^54) use the same upper-bits rule on a wider product.
double DrawWhole(double a, double b) {
  double lo = std::floor(ClampWhole(a)), hi = std::floor(ClampWhole(b));
  if (hi < lo) std::swap(lo, hi);
  uint64_t count = uint64_t(int64_t(hi) - int64_t(lo)) + 1u;
  RandomGenerator& g = Random();
  g.Step();
  uint64_t k = uint64_t((unsigned __int128)count * g.seed >> 32);
  return lo + double(k) + 0.0;
}

// ---- random numbers ----

KV_FUNCTION(FnRandom) { result.SetReal(Random().NextReal() * args[0].Real()); }

KV_FUNCTION(FnRandomRange) {
  double x1 = args[0].Real(), x2 = args[1].Real();
  result.SetReal(x1 + Random().NextReal() * (x2 - x1));
}

// irandom(x): 0 to floor(x); a negative x gives floor(x) to 0 rather than nothing.
KV_FUNCTION(FnIrandom) { result.SetReal(DrawWhole(0.0, args[0].Real())); }

// irandom_range(x1, x2): floor(x1) to floor(x2); a range given backwards is turned round.
KV_FUNCTION(FnIrandomRange) { result.SetReal(DrawWhole(args[0].Real(), args[1].Real())); }

KV_FUNCTION(FnRandomSetSeed) { Random().seed = uint32_t(uint64_t(WholeArg(args[0]))); }

KV_FUNCTION(FnRandomGetSeed) { result.SetReal(double(int32_t(Random().seed))); }

KV_FUNCTION(FnRandomize) { Random().SeedFromClock(); }

// ---- arithmetic ----

KV_FUNCTION(FnAbs) { result.SetReal(std::fabs(args[0].Real())); }

KV_FUNCTION(FnRound) { result.SetReal(double(WholeArg(args[0]))); }

// floor and ceil give whole numbers; beyond the 32-bit range the whole number itself.
KV_FUNCTION(FnFloor) {
  double x = args[0].Real();
  result.SetReal(x == x ? std::floor(x) + 0.0 : 0.0);
}

KV_FUNCTION(FnCeil) {
  double x = args[0].Real();
  result.SetReal(x == x ? std::ceil(x) + 0.0 : 0.0);
}

KV_FUNCTION(FnSign) {
  double x = args[0].Real();
  result.SetReal(x <= -1e-13 ? -1.0 : x >= 1e-13 ? 1.0 : 0.0);
}

KV_FUNCTION(FnFrac) {
  double x = args[0].Real();
  result.SetReal(std::isfinite(x) ? x - std::trunc(x) : 0.0);
}

KV_FUNCTION(FnSqrt) {
  double x = args[0].Real();
  if (x < 0) {
    ReportRuntimeError("Cannot apply sqrt to negative number.", false);
    return;
  }
  result.SetReal(std::sqrt(x));
}

KV_FUNCTION(FnSqr) {
  double x = args[0].Real();
  result.SetReal(x * x);
}

KV_FUNCTION(FnExp) { Checked(result, std::exp(args[0].Real()), "exp"); }
KV_FUNCTION(FnLn) { Checked(result, std::log(args[0].Real()), "ln"); }
KV_FUNCTION(FnLog2) { Checked(result, std::log2(args[0].Real()), "log2"); }
KV_FUNCTION(FnLog10) { Checked(result, std::log10(args[0].Real()), "log10"); }

// The angle functions of the library go on quietly; a non-number (an infinite angle)
// gives 0.
double Quiet(double v) { return v == v ? v : 0.0; }
KV_FUNCTION(FnSin) { result.SetReal(Quiet(std::sin(args[0].Real()))); }
KV_FUNCTION(FnCos) { result.SetReal(Quiet(std::cos(args[0].Real()))); }
KV_FUNCTION(FnTan) { result.SetReal(Quiet(std::tan(args[0].Real()))); }

KV_FUNCTION(FnArcsin) { Checked(result, std::asin(args[0].Real()), "arcsin"); }
KV_FUNCTION(FnArccos) { Checked(result, std::acos(args[0].Real()), "arccos"); }
KV_FUNCTION(FnArctan) { Checked(result, std::atan(args[0].Real()), "arctan"); }
KV_FUNCTION(FnArctan2) { Checked(result, std::atan2(args[0].Real(), args[1].Real()), "arctan2"); }

KV_FUNCTION(FnDegtorad) { result.SetReal(args[0].Real() * kPi / 180.0); }
KV_FUNCTION(FnRadtodeg) { result.SetReal(args[0].Real() * 180.0 / kPi); }

// power(x, n): a whole n in the 32-bit range by multiplication (squaring, so that large
// exponents take 31 steps, not two billion), in extended precision; otherwise e^(n ln x).
KV_FUNCTION(FnPower) {
  double x = args[0].Real(), n = args[1].Real();
  if (n == 0) {
    result.SetReal(1.0);
    return;
  }
  if (!(n == n) || !(x == x)) {
    FunctionError("power");
    return;
  }
  if (n == std::trunc(n) && std::fabs(n) <= 2147483647.0) {
    uint32_t e = uint32_t(std::fabs(n));
    long double r = 1.0L, b = x;
    while (true) {
      if (e & 1u) r *= b;
      e >>= 1;
      if (!e) break;
      b *= b;
    }
    if (n < 0) {
      if (r == 0 || !std::isfinite(r)) {  // 0 to a negative power; an overflow
        FunctionError("power");
        return;
      }
      r = 1.0L / r;
    }
    Checked(result, double(r), "power");
    return;
  }
  if (x == 0) {
    // 0 to a fractional power is 0; a whole power beyond the 32-bit range follows suit,
    // except a negative one, which would divide by zero.
    if (n < 0 && n == std::trunc(n)) {
      FunctionError("power");
    }
    return;
  }
  if (x < 0) {
    FunctionError("power");
    return;
  }
  Checked(result, double(std::exp((long double)n * std::log((long double)x))), "power");
}

KV_FUNCTION(FnLogn) {
  double n = args[0].Real(), x = args[1].Real();
  if (!(x > 0) || !(n > 0)) {
    FunctionError("logn");
    return;
  }
  Checked(result, std::log(x) / std::log(n), "logn");
}

// ---- several values ----

// The order of min, max and median: reals by value, strings by character codes byte by
// byte (a proper prefix is smaller), and every real before every string.
int Order(const RValue& a, const RValue& b) {
  if (a.IsReal() != b.IsReal()) return a.IsReal() ? -1 : 1;
  if (a.IsReal()) {
    double x = a.Real(), y = b.Real();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  int c = a.Str().compare(b.Str());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void Extreme(int32_t argc, RValue& result, const RValue* args, int want) {
  if (argc <= 0) return;
  int32_t best = 0;
  for (int32_t i = 1; i < argc; ++i) {
    if (Order(args[i], args[best]) == want) best = i;
  }
  result = args[best];
}

KV_FUNCTION(FnMin) { Extreme(argc, result, args, -1); }
KV_FUNCTION(FnMax) { Extreme(argc, result, args, 1); }
KV_FUNCTION(FnMin3) { Extreme(3, result, args, -1); }
KV_FUNCTION(FnMax3) { Extreme(3, result, args, 1); }

// mean(...): a string counts as 0.
KV_FUNCTION(FnMean) {
  if (argc <= 0) return;
  double sum = 0;
  for (int32_t i = 0; i < argc; ++i) sum += args[i].Real();
  result.SetReal(sum / argc);
}

KV_FUNCTION(FnMedian) {
  if (argc <= 0) return;
  for (int32_t q = 0; q < argc; ++q) {
    int32_t less = 0, less_equal = 0;
    for (int32_t i = 0; i < argc; ++i) {
      int c = Order(args[i], args[q]);
      if (c < 0) ++less;
      if (c <= 0) ++less_equal;
    }
    // less < n / 2 and less_equal >= n / 2, in whole numbers.
    if (2 * less < argc && 2 * less_equal >= argc) {
      result = args[q];
      return;
    }
  }
}

KV_FUNCTION(FnChoose) {
  if (argc <= 0) return;
  result = args[Random().NextInt(uint32_t(argc))];
}

// ---- directions and distances ----

KV_FUNCTION(FnPointDistance) {
  double dx = args[2].Real() - args[0].Real(), dy = args[3].Real() - args[1].Real();
  result.SetReal(std::sqrt(dx * dx + dy * dy));
}

KV_FUNCTION(FnPointDirection) {
  double dx = args[2].Real() - args[0].Real(), dy = args[3].Real() - args[1].Real();
  double d;
  if (dx == 0) {
    d = dy > 0 ? 270.0 : dy < 0 ? 90.0 : 0.0;
  } else {
    double a = std::atan2(dy, dx) * 180.0 / kPi;
    d = a > 0 ? 360.0 - a : -a + 0.0;
    // 360 minus a tiny angle rounds to 360 itself; that direction is 0.
    if (d >= 360.0) d -= 360.0;
  }
  result.SetReal(Quiet(d));
}

// A part of a vector within 0.0001 of a whole number is that whole number, so that
// lengthdir_x(10, 90) is exactly 0.
double SnapWhole(double v) {
  if (!(std::fabs(v) < kWholeLimit)) return v;
  double r = double(RoundHalfEven(v));
  return std::fabs(v - r) <= 0.0001 ? r + 0.0 : v;
}

KV_FUNCTION(FnLengthdirX) {
  result.SetReal(SnapWhole(args[0].Real() * std::cos(args[1].Real() * kPi / 180.0)));
}

KV_FUNCTION(FnLengthdirY) {
  result.SetReal(SnapWhole(-args[0].Real() * std::sin(args[1].Real() * kPi / 180.0)));
}


}  // namespace

KV_REGISTRATION void RegisterMathFunctions() {
  AddFunction("random", FnRandom, 1);
  AddFunction("random_range", FnRandomRange, 2);
  AddFunction("irandom", FnIrandom, 1);
  AddFunction("irandom_range", FnIrandomRange, 2);
  AddFunction("random_set_seed", FnRandomSetSeed, 1);
  AddFunction("random_get_seed", FnRandomGetSeed, 0);
  AddFunction("randomize", FnRandomize, 0);
  AddFunction("abs", FnAbs, 1);
  AddFunction("round", FnRound, 1);
  AddFunction("floor", FnFloor, 1);
  AddFunction("ceil", FnCeil, 1);
  AddFunction("sign", FnSign, 1);
  AddFunction("frac", FnFrac, 1);
  AddFunction("sqrt", FnSqrt, 1);
  AddFunction("sqr", FnSqr, 1);
  AddFunction("exp", FnExp, 1);
  AddFunction("ln", FnLn, 1);
  AddFunction("log2", FnLog2, 1);
  AddFunction("log10", FnLog10, 1);
  AddFunction("sin", FnSin, 1);
  AddFunction("cos", FnCos, 1);
  AddFunction("tan", FnTan, 1);
  AddFunction("arcsin", FnArcsin, 1);
  AddFunction("arccos", FnArccos, 1);
  AddFunction("arctan", FnArctan, 1);
  AddFunction("arctan2", FnArctan2, 2);
  AddFunction("degtorad", FnDegtorad, 1);
  AddFunction("radtodeg", FnRadtodeg, 1);
  AddFunction("power", FnPower, 2);
  AddFunction("logn", FnLogn, 2);
  AddFunction("min", FnMin, -1);
  AddFunction("max", FnMax, -1);
  AddFunction("min3", FnMin3, 3);
  AddFunction("max3", FnMax3, 3);
  AddFunction("mean", FnMean, -1);
  AddFunction("median", FnMedian, -1);
  AddFunction("choose", FnChoose, -1);
}

KV_REGISTRATION void RegisterPointFunctions() {
  AddFunction("point_distance", FnPointDistance, 4);
  AddFunction("point_direction", FnPointDirection, 4);
  AddFunction("lengthdir_x", FnLengthdirX, 2);
  AddFunction("lengthdir_y", FnLengthdirY, 2);
}

}  // namespace kv
