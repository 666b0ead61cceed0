// Shared pieces of the functions_*.cpp files: each file registers its own functions, and
// RegisterGeneralFunctions calls them in table order.
#pragma once

#include <cstdint>
#include <string_view>

#include "script/value.h"

namespace kv {

class CInstanceBase;

void RegisterMathFunctions();
void RegisterStringFunctions();
void RegisterPointFunctions();
void RegisterExecuteFunctions();
void RegisterSystemFunctions();
void RegisterVariableFunctions();
void RegisterDateFunctions();

// The signature of a built-in handler, with every parameter allowed to go unused.
#define KV_FUNCTION(name)                                                          \
  void name([[maybe_unused]] CInstanceBase* self, [[maybe_unused]] CInstanceBase* other, \
            [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue& result,          \
            [[maybe_unused]] RValue* args)

// A numeric argument used as a whole number (ties to even, saturating; NaN gives 0).
inline int64_t WholeArg(const RValue& v) { return RoundHalfEven(v.Real()); }

// Stores a string result, or reports "Resulting string is too long." and leaves the
// result 0 when `length` exceeds the longest string a value may hold. Returns the buffer
// to fill (nullptr after the report).
char* MakeResultString(RValue& result, size_t length);

}  // namespace kv
