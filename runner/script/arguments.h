// How built-in functions read their arguments: flags are true from 0.5, whole numbers are
// rounded halves to even, 32-bit ones clamped into range. Function files pull the names
// they use into their own namespace with `using arg::Flag;` and the like.
#pragma once

#include <cstdint>

#include "script/value.h"

namespace kv::arg {

inline double Real(const RValue& v) { return v.Real(); }
inline bool Flag(const RValue& v) { return v.Real() >= 0.5; }
inline int64_t Whole(const RValue& v) { return RoundHalfEven(v.Real()); }
inline int32_t Int32(const RValue& v) {
  const int64_t i = RoundHalfEven(v.Real());
  return i < INT32_MIN ? INT32_MIN : i > INT32_MAX ? INT32_MAX : int32_t(i);
}

}  // namespace kv::arg
