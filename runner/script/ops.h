// The operators of game code on values: shared by constant folding in the compiler and
// by the interpreter. On failure they return the error text and leave `out` unspecified.
#pragma once

#include <cstdint>

#include "script/value.h"

namespace kv {

// Operator codes (token codes of the operators). The rules for reals stand once, in
// RealUnary and RealBinary below; every evaluation path uses them.
enum OpCode : int32_t {
  kOpAssign = 101,  // "=" in an expression: equality
  kOpAddAssign = 102,
  kOpSubAssign = 103,
  kOpMulAssign = 104,
  kOpDivAssign = 105,
  kOpOrAssign = 114,
  kOpAndAssign = 115,
  kOpXorAssign = 116,
  kOpAnd = 201,
  kOpOr = 202,
  kOpNot = 203,
  kOpLess = 204,
  kOpLessEqual = 205,
  kOpEqual = 206,
  kOpNotEqual = 207,
  kOpGreaterEqual = 208,
  kOpGreater = 209,
  kOpPlus = 210,
  kOpMinus = 211,
  kOpTimes = 212,
  kOpDivide = 213,
  kOpDiv = 214,
  kOpMod = 215,
  kOpXor = 216,
  kOpBitOr = 217,
  kOpBitAnd = 218,
  kOpBitXor = 219,
  kOpBitNot = 220,
  kOpShiftLeft = 221,
  kOpShiftRight = 222,
};

inline constexpr double kCompareEpsilon = 1e-13;

// Applies a unary operator; nullptr on success, else the error text.
const char* ApplyUnary(int32_t op, const RValue& a, RValue& out);
// Applies a binary operator to l and r into out (out may alias l); nullptr on success.
const char* ApplyBinary(int32_t op, const RValue& l, const RValue& r, RValue& out);
// The binary operator a compound assignment applies ("+=" gives "+").
int32_t CompoundOperator(int32_t assign_op);
// True for the comparison operators.
constexpr bool IsComparisonOp(int32_t op) {
  return op == kOpAssign || (op >= kOpLess && op <= kOpGreater);
}
// The quotient of `div` and `mod`, truncated toward zero and taken as a 32-bit integer.
int32_t QuotientToInt32Slow(double q);
// A quotient as a 32-bit integer: truncated toward zero, its low 32 bits beyond that range,
// 0 for NaN and beyond the 64-bit range.
inline int32_t QuotientToInt32(double q) {
  if (q > -2147483648.0 && q < 2147483648.0) return int32_t(q);
  return QuotientToInt32Slow(q);
}

// Compares two reals with the tolerance; op is a comparison operator.
inline bool CompareReals(int32_t op, double l, double r) {
  double d = l - r;
  switch (op) {
    case kOpLess: return d < -kCompareEpsilon;
    case kOpLessEqual: return d <= kCompareEpsilon;
    case kOpGreaterEqual: return d >= -kCompareEpsilon;
    case kOpGreater: return d > kCompareEpsilon;
    case kOpNotEqual: return d < -kCompareEpsilon || d > kCompareEpsilon;
    default: return d > -kCompareEpsilon && d < kCompareEpsilon;
  }
}

// A unary operator on a real; false for an operator that has none.
__attribute__((always_inline)) inline bool RealUnary(int32_t op, double a, double& d) {
  switch (op) {
    case kOpMinus: d = -a; return true;
    case kOpPlus: d = a; return true;
    case kOpNot: d = a < 0.5 ? 1.0 : 0.0; return true;
    case kOpBitNot: d = double(~RoundHalfEven(a)); return true;
    default: return false;
  }
}

// A binary operator on two reals; false when it has no real result here (division or
// modulo by 0, an unknown operator), which the general path then reports.
__attribute__((always_inline)) inline bool RealBinary(int32_t op, double a, double b, double& d) {
  switch (op) {
    case kOpPlus: d = a + b; return true;
    case kOpMinus: d = a - b; return true;
    case kOpTimes: d = a * b; return true;
    case kOpDivide:
      if (b == 0) return false;
      d = a / b;
      return true;
    case kOpDiv:
      if (b == 0) return false;
      d = double(QuotientToInt32(a / b));
      return true;
    case kOpMod:
      if (b == 0) return false;
      d = a - double(QuotientToInt32(a / b)) * b;
      return true;
    case kOpAnd: d = (a >= 0.5 && b >= 0.5) ? 1.0 : 0.0; return true;
    case kOpOr: d = (a >= 0.5 || b >= 0.5) ? 1.0 : 0.0; return true;
    case kOpXor: d = ((a >= 0.5) != (b >= 0.5)) ? 1.0 : 0.0; return true;
    case kOpBitOr: d = double(RoundHalfEven(a) | RoundHalfEven(b)); return true;
    case kOpBitAnd: d = double(RoundHalfEven(a) & RoundHalfEven(b)); return true;
    case kOpBitXor: d = double(RoundHalfEven(a) ^ RoundHalfEven(b)); return true;
    case kOpShiftLeft:
    case kOpShiftRight: {
      uint64_t v = uint64_t(RoundHalfEven(a));
      uint32_t count = uint32_t(uint64_t(RoundHalfEven(b)) & 0xFF);
      uint64_t res = 0;
      if (count < 64) res = op == kOpShiftLeft ? v << count : v >> count;
      d = double(int64_t(res));
      return true;
    }
    case kOpAssign:
    case kOpLess:
    case kOpLessEqual:
    case kOpEqual:
    case kOpNotEqual:
    case kOpGreaterEqual:
    case kOpGreater:
      d = CompareReals(op, a, b) ? 1.0 : 0.0;
      return true;
    default:
      return false;
  }
}

}  // namespace kv
