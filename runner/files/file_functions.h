// Files and system for game code: binary and text files, the file system, INI files, the
// registry, included files, programs, the command line, the environment and disks.
// Every file name from game code goes through the path service, so a Windows game's
// "data\Level1.txt" finds data/level1.txt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kv {

class CDataFile;

// Adds every function of this module to the function table (once per program).
void RegisterFileFunctions();

// Closes every open file, ends the file search, closes the INI file and sets the
// registry root back to the current user. Called when the game ends.
void ResetFileFunctions();

// The game's command line: `program` is what parameter_string(0) gives, `params` the
// parameters after it (parameter_count counts these).
void SetProgramParameters(std::string program, std::vector<std::string> params);

// The game id: the plain registry functions work in "\Software\Korvane\<id>".
void SetRegistryGameId(int32_t game_id);

// The included-file operations live with the loader; start-up hands them over here
// together with the game's table of included files.
struct IncludedFileOps {
  // Export by the record's own settings; true when the file was written.
  std::function<bool(CDataFile&)> export_by_settings;
  // Write the content to a Linux path (respecting the overwrite flag).
  std::function<bool(CDataFile&, const std::string& linux_path)> export_to;
  // Drop the content.
  std::function<void(CDataFile&)> discard;
};
void SetIncludedFiles(std::vector<std::unique_ptr<CDataFile>>* files, IncludedFileOps ops);

// Called about every 50 ms while execute_program waits for a program, so the game's
// window keeps handling its messages (repaints, the close button) meanwhile.
using ProgramWaitHook = void (*)();
void SetProgramWaitHook(ProgramWaitHook hook);

}  // namespace kv
