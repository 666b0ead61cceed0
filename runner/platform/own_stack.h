// Running code on a stack of its own, on the calling thread: for work that may recurse far
// deeper than a thread's usual stack allows (game code run with --script).
#pragma once

#include <cstddef>

namespace kv::platform {

// Runs fn(arg) on a fresh stack of `bytes` (its pages are only taken as they are used),
// with an unmapped guard page below it, and returns once fn has returned. False, with
// nothing run, when no such stack can be had. fn must not let an exception out.
bool RunOnOwnStack(size_t bytes, void (*fn)(void*), void* arg);

}  // namespace kv::platform
