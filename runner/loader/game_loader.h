// Finds the game data block in a file (a game executable or a bare game file) and reads
// every section of it into a GameData.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv {

struct GameData;

// Progress of the loading window: position 0..100 and the text of the current step.
using ProgressFn = std::function<void(int position, const std::string& text)>;

struct LoadOptions {
  // Each loading step as it begins, in the order the loading window shows them: 1 "Reading
  // data", then the sections from 0 to 49. May be empty.
  ProgressFn progress;
  // Called once the debug flag and the settings are read, before the library file and the
  // sections: the moment the loading window is set up. May be empty.
  std::function<void(const GameData& game)> settings_read;
  std::string temp_folder;   // where the bundled library file is written; empty: not written
  bool keep_library_file = false;  // also keep the bundled library file in GameData::d3dx_file
};

// The messages a failed load shows, in the order they are shown.
inline constexpr const char* kMsgCannotRead = "Error: Cannot read the game file.";
inline constexpr const char* kMsgNotValid = "Error: Not a valid game file.";
inline constexpr const char* kMsgWrongVersion = "Error: Wrong version number.";
inline constexpr const char* kMsgResourceData = "Error: Error in resource data.";
inline constexpr const char* kMsgExtensions = "Error in loading extension packages.";
inline constexpr const char* kMsgD3dx = "Error: Failed to initialize D3DX.";
inline constexpr const char* kMsgCorrupted = "Failed to load the game data. File seems corrupted.";

// The offsets at which the data block may start inside a game executable.
inline constexpr size_t kFirstBlockOffset = 699392;
inline constexpr size_t kBlockOffsetStep = 10000;
inline constexpr int32_t kGameMagic = 1234321;

// Loads the game in `file` into `game`. On failure returns false with the messages to
// show in `messages`; `game` is then partly filled and must not be used. *detail (when
// given) then tells why: a missing file, a folder, a device or pipe, no game file, damaged
// data. Only regular files are read, and of them only the data block.
bool LoadGameFile(const std::string& file, GameData& game, std::vector<std::string>& messages,
                  const LoadOptions& options = {}, std::string* detail = nullptr);

// Whether an executable carries a game behind its own image (a self-contained game).
bool HasAppendedGame(const std::string& executable);

// The same from bytes already in memory (tests, fuzzing).
bool LoadGameBytes(std::vector<uint8_t> bytes, GameData& game,
                   std::vector<std::string>& messages, const LoadOptions& options = {});

}  // namespace kv
