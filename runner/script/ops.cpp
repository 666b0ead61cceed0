/*
 * Applies script operators to RValues. Pairs of reals go to RealUnary and RealBinary; what remains
 * (string concatenation, string repetition, string comparison and errors) is handled here. Each
 * routine returns nullptr on success or an error message, and out may be the same object as an
 * operand.
 */
#include "script/ops.h"

#include <cmath>
#include <cstring>

namespace kv {

namespace {

const char* const kTooLong = "Resulting string is too long.";

}  // namespace

// Example: q = 4294967297.5 truncates to 4294967297, whose low 32 bits are 1. NaN, infinities and
// values outside the int64 range give 0.
int32_t QuotientToInt32Slow(double q) {
  // The quotient is taken as a 32-bit integer: its low 32 bits beyond that range.
  double t = std::trunc(q);
  // Only NaN is unequal to itself.
  if (!(t == t)) return 0;
  // The bound 9223372036854775807.0 rounds to 2^63, so this keeps the int64 conversion below
  // within range.
  if (t >= 9223372036854775807.0 || t <= -9223372036854775808.0) return 0;
  return int32_t(uint32_t(uint64_t(int64_t(t))));
}

namespace {

bool StringsCompare(int32_t op, std::string_view a, std::string_view b) {
  int c = a.compare(b);
  switch (op) {
    case kOpLess: return c < 0;
    case kOpLessEqual: return c <= 0;
    case kOpGreaterEqual: return c >= 0;
    case kOpGreater: return c > 0;
    case kOpNotEqual: return c != 0;
    // The default case covers kOpEqual and also kOpAssign, which ApplyBinary passes here as an
    // equality test.
    default: return c == 0;
  }
}

}  // namespace

const char* ApplyUnary(int32_t op, const RValue& a, RValue& out) {
  if (!a.IsReal()) return "Wrong type of arguments to unary operator.";
  double d;
  if (!RealUnary(op, a.Real(), d)) return "Internal error: unknown unary operator.";
  out.SetReal(d);
  return nullptr;
}

// Returns 0 for any operator that is not a compound assignment.
int32_t CompoundOperator(int32_t assign_op) {
  switch (assign_op) {
    case kOpAddAssign: return kOpPlus;
    case kOpSubAssign: return kOpMinus;
    case kOpMulAssign: return kOpTimes;
    case kOpDivAssign: return kOpDivide;
    case kOpOrAssign: return kOpBitOr;
    case kOpAndAssign: return kOpBitAnd;
    case kOpXorAssign: return kOpBitXor;
    default: return 0;
  }
}

const char* ApplyBinary(int32_t op, const RValue& l, const RValue& r, RValue& out) {
  const bool reals = l.IsReal() && r.IsReal();
  if (reals) {
    double d;
    // When RealBinary gives no result (a zero divisor), the switch below reports the division
    // error.
    if (RealBinary(op, l.Real(), r.Real(), d)) {
      out.SetReal(d);
      return nullptr;
    }
  }
  // What is left: strings, mixed kinds, and reals without a result (a zero divisor).
  switch (op) {
    case kOpPlus:
      if (l.IsString() && r.IsString()) {
        if (l.Length() + r.Length() > kMaxStringLength) return kTooLong;
        // Appending in place is right when out is l; otherwise l is copied first, so r stays valid
        // even when it is out.
        if (&out == &l) {
          out.Append(r.Str());
        } else {
          RValue s(l);
          s.Append(r.Str());
          out = std::move(s);
        }
        return nullptr;
      }
      return "Wrong type of arguments to +.";
    case kOpMinus: return "Wrong type of arguments to -.";
    case kOpTimes:
      if (l.IsReal() && r.IsString()) {
        // The count is rounded half to even, so 2.5 * "ab" gives "abab".
        int64_t n = RoundHalfEven(l.Real());
        if (n <= 0 || r.Length() == 0) {
          out.SetString("");
          return nullptr;
        }
        size_t len = r.Length();
        // The limit is checked by division, so that n * len itself cannot overflow.
        if (uint64_t(n) > kMaxStringLength / len) return kTooLong;
        RValue rs(r);  // r may alias out
        char* p = out.MakeString(size_t(n) * len);
        for (int64_t i = 0; i < n; ++i) std::memcpy(p + size_t(i) * len, rs.CStr(), len);
        return nullptr;
      }
      return "Wrong type of arguments to *.";
    case kOpDivide: return reals ? "Division by 0." : "Wrong type of arguments to /.";
    case kOpDiv: return reals ? "Division by 0." : "Wrong type of arguments to div.";
    case kOpMod: return reals ? "Modulo by 0." : "Wrong type of arguments to mod.";
    case kOpAnd: return "Wrong type of arguments for &&.";
    case kOpOr: return "Wrong type of arguments for ||.";
    case kOpXor: return "Wrong type of arguments for ^^.";
    case kOpBitOr: return "Wrong type of arguments for |.";
    case kOpBitAnd: return "Wrong type of arguments for &.";
    case kOpBitXor: return "Wrong type of arguments for ^.";
    case kOpShiftLeft: return "Wrong type of arguments for <<.";
    case kOpShiftRight: return "Wrong type of arguments for >>.";
    case kOpAssign:
    case kOpLess:
    case kOpLessEqual:
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreaterEqual:
    case kOpGreater:
      // A real compared with a string fails here; two reals never reach this point unless
      // RealBinary rejected the operator.
      if (l.IsString() && r.IsString()) {
        out.SetReal(StringsCompare(op, l.Str(), r.Str()) ? 1.0 : 0.0);
        return nullptr;
      }
      return "Cannot compare arguments.";
    default:
      return "Internal error: unknown binary operator.";
  }
}

}  // namespace kv
