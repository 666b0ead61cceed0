// Saved games: the whole running state (per-game values, global variables, every kept
// room state with its instances and tiles, the id counters) written to one file and read
// back. A load reads everything into fresh room states first and only then swaps them
// in, so a damaged file leaves the running game exactly as it was.
#pragma once

#include <cstdint>
#include <string>

namespace kv {

class CStream;
class CInstance;
class RunningRoom;
struct GameData;

inline constexpr int32_t kSavedGameVersion = 540;

// Writes the saved game to `name` at once. Failures (secure mode with a folder in the
// name, a file that cannot be written) are reported as non-fatal errors.
void SaveGame(const std::string& name);
// Loads the saved game from `name` at once: nothing happens when the file does not
// exist; a wrong version, another game's file or damaged data is reported as a
// non-fatal error and changes nothing. No event is performed.
void LoadGame(const std::string& name);

// Loads a saved game held in memory, as LoadGame does once it has read the file; `name`
// is the file name for the failure messages.
void LoadSavedGame(CStream& s, const std::string& name);

// The records, for the game file and for tests.
void WriteSavedGame(CStream& s);
void WriteRoomState(CStream& s, const RunningRoom& room);
void WriteInstanceState(CStream& s, const CInstance& inst);
// Reads an instance record into a fresh instance; throws ReadError when the data ends
// early or its variables are damaged.
void ReadInstanceState(CStream& s, const GameData& game, CInstance& inst);

// game_save(name) and game_load(name).
void RegisterSavedGameFunctions();

}  // namespace kv
