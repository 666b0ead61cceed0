// Native shared libraries for game code's external functions: loading by path, looking up
// exported functions, and calling one whose signature is known only at run time (reals as
// double, strings as const char*, a real or string result) through libffi.
#pragma once

#include <string>
#include <vector>

namespace kv::platform {

void* OpenLibrary(const std::string& path, std::string* error);
void CloseLibrary(void* handle);
void* LibrarySymbol(void* handle, const std::string& name);

struct NativeArgument {
  bool is_string = false;
  double real = 0;
  const char* text = nullptr;
};

struct NativeResult {
  double real = 0;
  std::string text;
};

// Calls `function` with the arguments in order; a string result is copied at once.
// False when the call cannot be prepared (it is then not made).
bool CallNative(void* function, const std::vector<NativeArgument>& args, bool string_result, NativeResult* out);

}  // namespace kv::platform
