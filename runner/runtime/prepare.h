// Preparing a loaded game for running: the tables game code sees (resource names,
// constants, scripts), and the compilation of triggers, time lines and object actions.
#pragma once

namespace kv {

struct GameData;

// The preparation steps in their fixed order; each returns false after its failure
// message was shown.
bool PrepareConstants(GameData& game);
bool PrepareTriggers(GameData& game);
bool PrepareScripts(GameData& game);
bool PrepareTimeLines(GameData& game);
bool PrepareObjects(GameData& game);

}  // namespace kv
