// A desktop menu entry for a game: a .desktop file in the user's applications folder
// that starts the game with this runner (or, for a self-contained game, the executable
// itself), and the game's icon beside the user's icons when its file carries one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class TBitmap32;

struct DesktopEntryRequest {
  std::string runner;       // absolute path of the runner, empty for a self-contained game
  std::string game_file;    // absolute path of the game file
  std::string name;         // what the menu shows
  int64_t game_id = 0;
  const TBitmap32* icon = nullptr;  // null: the desktop's own icon for games
};

// One argument of an Exec line, quoted as the desktop entry format asks.
std::string QuoteExecArgument(const std::string& arg);
// The text of the entry, with `icon` the icon's file (or a themed icon name).
std::string DesktopEntryText(const DesktopEntryRequest& r, const std::string& icon);
// Writes the entry (and its icon) under the user's data folder; the entry's path in *path
// or the reason in *error.
bool WriteDesktopEntry(const DesktopEntryRequest& r, std::string* path, std::string* error);

}  // namespace kv
