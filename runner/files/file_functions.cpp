/*
 * Points game code's file names at the path service and registers the functions of every file
 * submodule. ResetFileFunctions returns those submodules to their starting state at the end of a
 * game and reaps finished child processes.
 */
#include "files/file_functions.h"

#include "files/files_internal.h"
#include "platform/path_service.h"
#include "platform/process.h"

namespace kv {

namespace files {

std::string Resolve(const std::string& game_path) { return platform::ResolvePath(game_path); }
std::string ResolveWrite(const std::string& game_path) { return platform::ResolveWritePath(game_path); }

}  // namespace files

KV_REGISTRATION void RegisterFileFunctions() {
  // The static flag makes any later call return at once, so no function is added twice.
  static bool done = false;
  if (done) return;
  done = true;
  files::RegisterBinaryFileFunctions();
  files::RegisterTextFileFunctions();
  files::RegisterFileSystemFunctions();
  files::RegisterIncludedFileFunctions();
  files::RegisterProgramFunctions();
  files::RegisterRegistryFunctions();
  files::RegisterIniFunctions();
}

void ResetFileFunctions() {
  files::ResetBinaryFiles();
  files::ResetTextFiles();
  files::ResetFileSearch();
  files::ResetIni();
  files::ResetRegistryRoot();
  platform::ReapFinishedProcesses();
}

}  // namespace kv
