// The game settings that concern game code; the loader copies them from the game's
// settings record, and the --script command from its options.
#pragma once

namespace kv {

struct ScriptSettings {
  bool display_errors = true;          // errors are shown in the error window
  bool write_errors_to_log = false;    // errors are appended to "game_errors.log"
  bool abort_on_all_errors = false;    // every error is fatal
  bool uninitialised_as_zero = false;  // a missing variable or element reads as 0
};

ScriptSettings& GetScriptSettings();

}  // namespace kv
