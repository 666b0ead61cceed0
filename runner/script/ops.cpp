#include "script/ops.h"

#include <cmath>
#include <cstring>

namespace kv {

namespace {

const char* const kTooLong = "Resulting string is too long.";

}  // namespace

int32_t QuotientToInt32(double q) {
  // The quotient is taken as a 32-bit integer: its low 32 bits beyond that range.
  double t = std::trunc(q);
  if (!(t == t)) return 0;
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
    default: return c == 0;
  }
}

}  // namespace

const char* ApplyUnary(int32_t op, const RValue& a, RValue& out) {
  if (!a.IsReal()) return "Wrong type of arguments to unary operator.";
  double v = a.Real();
  switch (op) {
    case kOpNot: out.SetReal(v < 0.5 ? 1.0 : 0.0); return nullptr;
    case kOpPlus: out.SetReal(v); return nullptr;
    case kOpMinus: out.SetReal(-v); return nullptr;
    case kOpBitNot: out.SetReal(double(~RoundHalfEven(v))); return nullptr;
    default: return "Internal error: unknown unary operator.";
  }
}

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
  bool reals = l.IsReal() && r.IsReal();
  double a = l.Real(), b = r.Real();
  switch (op) {
    case kOpPlus:
      if (reals) {
        out.SetReal(a + b);
        return nullptr;
      }
      if (l.IsString() && r.IsString()) {
        if (l.Length() + r.Length() > kMaxStringLength) return kTooLong;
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
    case kOpMinus:
      if (!reals) return "Wrong type of arguments to -.";
      out.SetReal(a - b);
      return nullptr;
    case kOpTimes:
      if (reals) {
        out.SetReal(a * b);
        return nullptr;
      }
      if (l.IsReal() && r.IsString()) {
        int64_t n = RoundHalfEven(a);
        if (n <= 0 || r.Length() == 0) {
          out.SetString("");
          return nullptr;
        }
        size_t len = r.Length();
        if (uint64_t(n) > kMaxStringLength / len) return kTooLong;
        RValue rs(r);  // r may alias out
        char* p = out.MakeString(size_t(n) * len);
        for (int64_t i = 0; i < n; ++i) std::memcpy(p + size_t(i) * len, rs.CStr(), len);
        return nullptr;
      }
      return "Wrong type of arguments to *.";
    case kOpDivide:
      if (!reals) return "Wrong type of arguments to /.";
      if (b == 0) return "Division by 0.";
      out.SetReal(a / b);
      return nullptr;
    case kOpDiv:
      if (!reals) return "Wrong type of arguments to div.";
      if (b == 0) return "Division by 0.";
      out.SetReal(double(QuotientToInt32(a / b)));
      return nullptr;
    case kOpMod:
      if (!reals) return "Wrong type of arguments to mod.";
      if (b == 0) return "Modulo by 0.";
      out.SetReal(a - double(QuotientToInt32(a / b)) * b);
      return nullptr;
    case kOpAnd:
      if (!reals) return "Wrong type of arguments for &&.";
      out.SetReal(a >= 0.5 && b >= 0.5 ? 1.0 : 0.0);
      return nullptr;
    case kOpOr:
      if (!reals) return "Wrong type of arguments for ||.";
      out.SetReal(a >= 0.5 || b >= 0.5 ? 1.0 : 0.0);
      return nullptr;
    case kOpXor:
      if (!reals) return "Wrong type of arguments for ^^.";
      out.SetReal((a >= 0.5) != (b >= 0.5) ? 1.0 : 0.0);
      return nullptr;
    case kOpBitOr:
      if (!reals) return "Wrong type of arguments for |.";
      out.SetReal(double(RoundHalfEven(a) | RoundHalfEven(b)));
      return nullptr;
    case kOpBitAnd:
      if (!reals) return "Wrong type of arguments for &.";
      out.SetReal(double(RoundHalfEven(a) & RoundHalfEven(b)));
      return nullptr;
    case kOpBitXor:
      if (!reals) return "Wrong type of arguments for ^.";
      out.SetReal(double(RoundHalfEven(a) ^ RoundHalfEven(b)));
      return nullptr;
    case kOpShiftLeft:
    case kOpShiftRight: {
      if (!reals) {
        return op == kOpShiftLeft ? "Wrong type of arguments for <<."
                                  : "Wrong type of arguments for >>.";
      }
      uint64_t v = uint64_t(RoundHalfEven(a));
      // The count is taken from its low eight bits; 64 and more shift everything out.
      uint32_t count = uint32_t(uint64_t(RoundHalfEven(b)) & 0xFF);
      uint64_t res = 0;
      if (count < 64) res = op == kOpShiftLeft ? v << count : v >> count;
      out.SetReal(double(int64_t(res)));
      return nullptr;
    }
    case kOpAssign:
    case kOpLess:
    case kOpLessEqual:
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreaterEqual:
    case kOpGreater:
      if (reals) {
        out.SetReal(CompareReals(op, a, b) ? 1.0 : 0.0);
        return nullptr;
      }
      if (l.IsString() && r.IsString()) {
        bool res = StringsCompare(op, l.Str(), r.Str());
        out.SetReal(res ? 1.0 : 0.0);
        return nullptr;
      }
      return "Cannot compare arguments.";
    default:
      return "Internal error: unknown binary operator.";
  }
}

}  // namespace kv
