// Helpers shared by the parts of the files module; not for use outside runner/files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/errors.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv::files {

// Handler signature shorthand.
#define KV_FILE_FN(name) \
  void name(CInstanceBase*, CInstanceBase*, [[maybe_unused]] int32_t argc,        \
            [[maybe_unused]] RValue& result, [[maybe_unused]] RValue* args)

// Ids and counts arrive as reals and are rounded, halves to even.
inline int64_t IntArg(const RValue& v) { return RoundHalfEven(v.Real()); }

// "Has a path": the name contains a folder separator.
inline bool HasPath(std::string_view name) {
  return name.find('\\') != std::string_view::npos || name.find('/') != std::string_view::npos;
}

// Problems of built-in functions are non-fatal script errors.
inline void Fail(std::string_view message) { ReportRuntimeError(message, false); }

// The Linux path for a file name from game code (the path service).
std::string Resolve(const std::string& game_path);
// The same for a file about to be made or replaced: always in the working folder, never
// the game's read folder (see platform::SetReadFolder).
std::string ResolveWrite(const std::string& game_path);

// Registration and reset of each part.
void RegisterBinaryFileFunctions();
void RegisterTextFileFunctions();
void RegisterFileSystemFunctions();
void RegisterIniFunctions();
void RegisterRegistryFunctions();
void RegisterProgramFunctions();
void RegisterIncludedFileFunctions();

void ResetBinaryFiles();
void ResetTextFiles();
void ResetFileSearch();
void ResetIni();
void ResetRegistryRoot();

}  // namespace kv::files
