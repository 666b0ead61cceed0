// The user's configuration file, $XDG_CONFIG_HOME/kvrun/kvrun.ini (~/.config/kvrun/kvrun.ini
// without the variable): "[section]" lines and "key = value" lines, "#" or ";" comments.
// A section "[NAME:ID]" holds settings for the game with that id only; its keys win over
// those of "[NAME]". Names are compared without regard to letter case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

std::string UserConfigFile();
// The value of a key in a section of a configuration file in that format; empty when the
// file, the section or the key is missing. No checking: for the plain files beside a game.
std::string ReadConfigValue(const std::string& file, const std::string& section, const std::string& key);

// One setting of the user's file, as written.
struct ConfigEntry {
  std::string section;  // without the game id
  int64_t game = -1;    // the game id of a "[NAME:ID]" section, -1 for all games
  std::string key, value;
  int line = 0;
};

// A configuration file read and checked against what the runner knows: unknown sections
// and keys, values out of range and lines that are neither are each a problem naming the
// file and the line, and are left out (their setting keeps its default).
struct UserConfig {
  std::string file;
  std::vector<ConfigEntry> entries;
  std::vector<std::string> problems;  // "FILE:LINE: what is wrong"
  int64_t game = -1;                  // the game being played, for "[NAME:ID]" sections

  bool Parse(const std::string& path);  // false when the file cannot be read (no problem)
  // The value for the current game, else for all games; "" when not set.
  std::string Get(const std::string& section, const std::string& key) const;
  // Every key of a section for the current game (a game's own value wins), in file order.
  std::vector<ConfigEntry> Section(const std::string& section) const;
};

// The user's file, read once on first use. Its problems are printed on standard error
// once, by the first caller of ReportUserConfigProblems.
UserConfig& UserSettings();
void ReportUserConfigProblems();
// Per-game sections apply from here on.
void SetUserSettingsGame(int64_t game_id);
// UserSettings().Get(section, key).
std::string ReadUserSetting(const std::string& section, const std::string& key);

// What is wrong with a setting of the user's file (the runner's command line checks its
// options of the same name by it too); "" when nothing is.
std::string CheckSetting(const std::string& section, const std::string& key, const std::string& value);

// A yes/no value: yes, true, on, 1 / no, false, off, 0.
bool ParseYesNo(const std::string& value, bool* out);

}  // namespace kv
