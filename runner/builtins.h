// The one registry of everything game code can call or read: every library of built-in
// functions, the built-in variables and constants, and the services of the platform that
// the script language reaches through its host. Game runs and `--script` both start here.
#pragma once

#include <cstdio>
#include <string>

namespace kv {

// Registers every library (once; later calls do nothing).
void RegisterBuiltins();

// Prints what games can use, sorted by name, one per line: "functions" with the argument
// count ("any" for 0 to 16), "variables" with "read-only" or "read-write", "constants" with
// their value. False for an unknown kind.
bool ListBuiltins(const std::string& kind, std::FILE* out);

}  // namespace kv
