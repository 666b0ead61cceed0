// External functions: functions of native shared libraries that game code defines and
// calls (reals and strings in, a real or a string out). The same table serves the library
// functions of extension packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class RValue;

namespace external {

// Defines a function; its id, or -1 when the library or the function cannot be found (or
// the kinds are not allowed). Kinds: 1 string, anything else real.
int32_t Define(const std::string& library, const std::string& function, int32_t convention, int32_t result_kind,
               const std::vector<int32_t>& argument_kinds);
// Calls a defined function; a real 0 for an unknown id, a wrong argument count or a freed
// library.
void Call(int64_t id, const RValue* args, int32_t count, RValue& result);
void FreeLibrary(const std::string& library);
void FreeAll();

// Where a library name from the game is looked for, in order: a mapping in the
// [libraries] section of kvrun.ini in the game's folder, then of the user's configuration
// file; then, with a Windows ".dll" extension replaced, NAME.so and libNAME.so in the
// game's folder, the name as given, and NAME.so and libNAME.so on the system's library
// path.
std::vector<std::string> LibraryCandidates(const std::string& library);

}  // namespace external

void RegisterExternalFunctions();

}  // namespace kv
