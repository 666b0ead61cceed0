/*
 * Prints a plain-text listing of a loaded game: its identity, every setting, the entries of each
 * resource table, ids, included files and the room order. Each name, caption and constant goes
 * through Text before it is printed, so a change to that conversion reaches all of them. Only the
 * game data is read; nothing in it is changed. Output goes to the stream the caller passes, in the
 * order written here.
 */
#include "loader/game_info_listing.h"

#include "extensions/extension_package.h"
#include "platform/path_service.h"
#include "resources/background.h"
#include "resources/data_file.h"
#include "resources/font.h"
#include "resources/game_data.h"
#include "resources/game_info.h"
#include "resources/object.h"
#include "resources/path.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/sound.h"
#include "resources/sprite.h"
#include "resources/timeline.h"
#include "resources/trigger.h"

namespace kv {
namespace {

// Converts with platform::Cp1252ToUtf8; a copy is returned and the stored name is left as it is.
std::string Text(const std::string& s) { return platform::Cp1252ToUtf8(s); }
const char* Bool(bool b) { return b ? "true" : "false"; }

// Lists one table: its count, then one line per position with the stored name or "(empty)". Empty
// slots still get a line, so the printed number always equals the table position.
template <class T>
void PrintTable(FILE* out, const char* kind, const ResourceTable<T>& t) {
  std::fprintf(out, "%s: %zu\n", kind, t.Count());
  // The loop runs to Count() and indexes both items and names, so it relies on each of them having
  // at least Count() entries.
  for (size_t i = 0; i < t.Count(); ++i) {
    if (t.items[i])
      std::fprintf(out, "  %zu %s\n", i, Text(t.names[i]).c_str());
    else
      std::fprintf(out, "  %zu (empty)\n", i);
  }
}

// A missing image prints "none" instead of a size, so every image setting always gets its line.
void PrintImage(FILE* out, const char* name, const std::shared_ptr<TBitmap32>& b) {
  if (b)
    std::fprintf(out, "  %s: %dx%d\n", name, b->Width(), b->Height());
  else
    std::fprintf(out, "  %s: none\n", name);
}

}  // namespace

void PrintGameListing(FILE* out, const std::string& file, const GameData& g) {
  std::fprintf(out, "Game file: %s\n", file.c_str());
  std::fprintf(out, "Game id: %d\n", g.game_id);
  std::fprintf(out, "GUID: ");
  // Each GUID byte prints as two uppercase hex digits with no separators; for example, 0x0A prints
  // as 0A.
  for (uint8_t b : g.guid) std::fprintf(out, "%02X", b);
  std::fprintf(out, "\nDebug mode: %s\n", Bool(g.debug_mode));

  const GameSettings& s = g.settings;
  std::fprintf(out, "Settings:\n");
  std::fprintf(out, "  full screen: %s\n", Bool(s.full_screen));
  std::fprintf(out, "  interpolation: %s\n", Bool(s.interpolation));
  std::fprintf(out, "  no border: %s\n", Bool(s.no_border));
  std::fprintf(out, "  show cursor: %s\n", Bool(s.show_cursor));
  // Numeric settings print as their stored numbers, not as names.
  std::fprintf(out, "  scaling: %d\n", s.scaling);
  std::fprintf(out, "  sizeable: %s\n", Bool(s.sizeable));
  std::fprintf(out, "  stay on top: %s\n", Bool(s.stay_on_top));
  std::fprintf(out, "  window colour: %d\n", s.window_colour);
  std::fprintf(out, "  change display: %s\n", Bool(s.change_display));
  std::fprintf(out, "  colour depth: %d\n", s.colour_depth);
  std::fprintf(out, "  resolution: %d\n", s.resolution);
  std::fprintf(out, "  frequency: %d\n", s.frequency);
  std::fprintf(out, "  no caption buttons: %s\n", Bool(s.no_caption_buttons));
  std::fprintf(out, "  vertical synchronisation: %s\n", Bool(s.vsync));
  std::fprintf(out, "  disable screen saver: %s\n", Bool(s.disable_screen_saver));
  std::fprintf(out, "  F4 switches full screen: %s\n", Bool(s.f4_full_screen));
  std::fprintf(out, "  F1 shows game information: %s\n", Bool(s.f1_game_info));
  std::fprintf(out, "  Esc ends the game: %s\n", Bool(s.esc_ends_game));
  std::fprintf(out, "  F5 saves, F6 loads: %s\n", Bool(s.f5_save_f6_load));
  std::fprintf(out, "  F9 takes a screenshot: %s\n", Bool(s.f9_screenshot));
  std::fprintf(out, "  close button acts as Esc: %s\n", Bool(s.close_as_esc));
  std::fprintf(out, "  process priority: %d\n", s.priority);
  std::fprintf(out, "  freeze when inactive: %s\n", Bool(s.freeze_when_inactive));
  std::fprintf(out, "  show progress bar: %s\n", Bool(s.show_progress_bar));
  // The three settings images show only their sizes, through PrintImage.
  PrintImage(out, "progress bar back image", s.bar_back_image);
  PrintImage(out, "progress bar front image", s.bar_front_image);
  PrintImage(out, "loading image", s.loading_image);
  std::fprintf(out, "  transparent loading image: %s\n", Bool(s.transparent_loading_image));
  std::fprintf(out, "  loading alpha: %d\n", s.loading_alpha);
  std::fprintf(out, "  scale progress bar: %s\n", Bool(s.scale_progress_bar));
  std::fprintf(out, "  display errors: %s\n", Bool(s.display_errors));
  std::fprintf(out, "  write errors to log: %s\n", Bool(s.write_errors_to_log));
  std::fprintf(out, "  abort on all errors: %s\n", Bool(s.abort_on_all_errors));
  std::fprintf(out, "  treat uninitialised variables as 0: %s\n", Bool(s.uninitialised_as_zero));

  // Extension packages print by name and position.
  std::fprintf(out, "Extension packages: %zu\n", g.extensions.size());
  for (size_t i = 0; i < g.extensions.size(); ++i)
    std::fprintf(out, "  %zu %s\n", i, Text(g.extensions[i]->name).c_str());
  std::fprintf(out, "Triggers: %zu\n", g.triggers.size());
  for (size_t i = 0; i < g.triggers.size(); ++i) {
    // A null trigger slot prints "(empty)", as in the resource tables, so position i stays that
    // trigger's index.
    if (g.triggers[i])
      std::fprintf(out, "  %zu %s\n", i, Text(g.triggers[i]->name).c_str());
    else
      std::fprintf(out, "  %zu (empty)\n", i);
  }
  // Each constant prints as "name = value", with both sides converted.
  std::fprintf(out, "Constants: %zu\n", g.constants.size());
  for (size_t i = 0; i < g.constants.size(); ++i)
    std::fprintf(out, "  %zu %s = %s\n", i, Text(g.constants[i].first).c_str(),
                 Text(g.constants[i].second).c_str());
  // The resource tables follow in a fixed order, one PrintTable call each.
  PrintTable(out, "Sounds", g.sounds);
  PrintTable(out, "Sprites", g.sprites);
  PrintTable(out, "Backgrounds", g.backgrounds);
  PrintTable(out, "Paths", g.paths);
  PrintTable(out, "Scripts", g.scripts);
  PrintTable(out, "Fonts", g.fonts);
  PrintTable(out, "Time lines", g.timelines);
  PrintTable(out, "Objects", g.objects);
  PrintTable(out, "Rooms", g.rooms);
  // Both last ids go on their own lines in one call.
  std::fprintf(out, "Last instance id: %d\nLast tile id: %d\n", g.last_instance_id,
               g.last_tile_id);
  std::fprintf(out, "Included files: %zu\n", g.included_files.size());
  for (size_t i = 0; i < g.included_files.size(); ++i)
    std::fprintf(out, "  %zu %s\n", i, Text(g.included_files[i]->file_name).c_str());
  // The caption is converted only when game information exists; otherwise "(none)" prints. The
  // temporary string lasts until the call returns.
  std::fprintf(out, "Game information: %s\n",
               g.game_info ? Text(g.game_info->caption).c_str() : "(none)");
  // Only the length of the library init code is printed, not its text.
  std::fprintf(out, "Library init code: %zu\n", g.library_init_code.size());
  std::fprintf(out, "Room order:");
  // The room order prints on one line as space-separated numbers; the next line ends it.
  for (int32_t r : g.room_order) std::fprintf(out, " %d", r);
  std::fprintf(out, "\n");
}

}  // namespace kv
