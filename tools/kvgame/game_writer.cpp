/*
 * Assembles a game file: WriteGame writes the header fields, the compressed settings record and
 * the library file, then hands the payload from WritePayload to ScrambleBlock. WritePayload lays
 * the sections out in one fixed order, most entries wrapped in their own compressed block.
 * WriteExecutable places a finished block after a runner image.
 */
#include "game_writer.h"

#include <random>

#include "encode.h"
#include "extension_writer.h"
#include "records.h"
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

namespace kvgame {
namespace {

// Each entry goes into its own stream and its own compressed block; the count includes empty
// slots, which carry only a false present flag.
template <class T, class F>
void WriteStandardSection(kv::CStream& s, const kv::ResourceTable<T>& table, F write_record) {
  s.WriteInteger(800);
  s.WriteInteger(int32_t(table.Count()));
  for (size_t i = 0; i < table.Count(); ++i) {
    kv::CStream entry;
    const T* item = table.items[i].get();
    entry.WriteBoolean(item != nullptr);
    if (item) {
      // A name list shorter than the table yields an empty name instead of reading past its end.
      entry.WriteString(i < table.names.size() ? table.names[i] : std::string());
      write_record(entry, *item);
    }
    WriteCompressedBlock(s, entry);
  }
}

}  // namespace

void WriteSettingsRecord(kv::CStream& out, const kv::GameSettings& g) {
  kv::CStream s;
  s.WriteBoolean(g.full_screen);
  s.WriteBoolean(g.interpolation);
  s.WriteBoolean(g.no_border);
  s.WriteBoolean(g.show_cursor);
  s.WriteInteger(g.scaling);
  s.WriteBoolean(g.sizeable);
  s.WriteBoolean(g.stay_on_top);
  s.WriteInteger(g.window_colour);
  s.WriteBoolean(g.change_display);
  s.WriteInteger(g.colour_depth);
  s.WriteInteger(g.resolution);
  s.WriteInteger(g.frequency);
  s.WriteBoolean(g.no_caption_buttons);
  s.WriteBoolean(g.vsync);
  s.WriteBoolean(g.disable_screen_saver);
  s.WriteBoolean(g.f4_full_screen);
  s.WriteBoolean(g.f1_game_info);
  s.WriteBoolean(g.esc_ends_game);
  s.WriteBoolean(g.f5_save_f6_load);
  s.WriteBoolean(g.f9_screenshot);
  s.WriteBoolean(g.close_as_esc);
  s.WriteInteger(g.priority);
  s.WriteBoolean(g.freeze_when_inactive);
  s.WriteBoolean(g.show_progress_bar);
  // The bar pictures are written only with the bar shown, so a reader must skip them under the
  // same condition.
  if (g.show_progress_bar) {
    WriteBitmap(s, g.bar_back_image.get());
    WriteBitmap(s, g.bar_front_image.get());
  }
  WriteBitmap(s, g.loading_image.get());
  s.WriteBoolean(g.transparent_loading_image);
  s.WriteInteger(g.loading_alpha);
  s.WriteBoolean(g.scale_progress_bar);
  s.WriteBoolean(g.display_errors);
  s.WriteBoolean(g.write_errors_to_log);
  s.WriteBoolean(g.abort_on_all_errors);
  s.WriteBoolean(g.uninitialised_as_zero);
  out.WriteInteger(800);
  WriteCompressedBlock(out, s);
}

std::vector<uint8_t> WritePayload(const kv::GameData& g, const WriteOptions& options) {
  // The XOR starts this generator from a different state than the one ScrambleBlock seeds with
  // options.seed itself.
  std::mt19937 rng(options.seed ^ 0x5eedu);
  kv::CStream p;
  // The filler count, from 0 to 31, precedes that many random integers.
  int32_t filler = int32_t(rng() % 32);
  p.WriteInteger(filler);
  for (int32_t i = 0; i < filler; ++i) p.WriteInteger(int32_t(rng()));
  p.WriteBoolean(true);  // reserved
  p.WriteInteger(g.game_id);
  WriteGuid(p, g.guid.data());

  // The extension seed is drawn after the fillers, so it too depends only on options.seed.
  WriteExtensionSection(p, g.extensions, int32_t(rng() % 100000));

  p.WriteInteger(800);
  p.WriteInteger(int32_t(g.triggers.size()));
  for (const auto& t : g.triggers) {
    kv::CStream entry;
    entry.WriteBoolean(t != nullptr);
    if (t) WriteTriggerRecord(entry, *t);
    WriteCompressedBlock(p, entry);
  }

  p.WriteInteger(800);
  p.WriteInteger(int32_t(g.constants.size()));
  // Constants are written as plain name and value pairs, not in compressed blocks.
  for (const auto& [name, value] : g.constants) {
    p.WriteString(name);
    p.WriteString(value);
  }

  WriteStandardSection(p, g.sounds, WriteSoundRecord);
  WriteStandardSection(p, g.sprites, WriteSpriteRecord);
  WriteStandardSection(p, g.backgrounds, WriteBackgroundRecord);
  WriteStandardSection(p, g.paths, WritePathRecord);
  WriteStandardSection(p, g.scripts, WriteScriptRecord);
  WriteStandardSection(p, g.fonts, WriteFontRecord);
  WriteStandardSection(p, g.timelines, WriteTimeLineRecord);
  WriteStandardSection(p, g.objects, WriteObjectRecord);
  WriteStandardSection(p, g.rooms, WriteRoomRecord);
  p.WriteInteger(g.last_instance_id);
  p.WriteInteger(g.last_tile_id);

  p.WriteInteger(800);
  p.WriteInteger(int32_t(g.included_files.size()));
  for (const auto& f : g.included_files) {
    kv::CStream entry;
    // No present flag here: every entry is dereferenced, so each pointer must be set.
    WriteDataFileRecord(entry, *f);
    WriteCompressedBlock(p, entry);
  }

  p.WriteInteger(800);
  {
    kv::CStream info;
    // A missing game info is written as a default one, so the section is always present.
    WriteGameInfoRecord(info, g.game_info ? *g.game_info : kv::CGameInfo{});
    WriteCompressedBlock(p, info);
  }

  p.WriteInteger(500);
  p.WriteInteger(int32_t(g.library_init_code.size()));
  for (const auto& code : g.library_init_code) p.WriteString(code);

  p.WriteInteger(700);
  p.WriteInteger(int32_t(g.room_order.size()));
  for (int32_t r : g.room_order) p.WriteInteger(r);
  return std::move(p.Bytes());
}

std::vector<uint8_t> WriteGame(const kv::GameData& g, const WriteOptions& options) {
  kv::CStream s;
  s.WriteInteger(1234321);
  s.WriteInteger(800);
  s.WriteBoolean(g.debug_mode);
  WriteSettingsRecord(s, g.settings);
  s.WriteString(g.d3dx_name);
  WriteCompressedBlock(s, g.d3dx_file);
  ScrambleBlock(s, WritePayload(g, options), options.seed);
  return std::move(s.Bytes());
}

std::vector<uint8_t> WriteExecutable(const std::vector<uint8_t>& runner_image,
                                     const std::vector<uint8_t>& game_block) {
  // The block starts at this offset when the image fits below it; otherwise the offset grows in
  // steps of 10000, so a 720000-byte image puts the block at 729392, while an image of exactly
  // 699392 bytes is followed directly.
  size_t offset = 699392;
  while (offset < runner_image.size()) offset += 10000;
  // The vector is zero-filled up to the offset, so the gap after the image is zero padding.
  std::vector<uint8_t> out(offset, 0);
  std::copy(runner_image.begin(), runner_image.end(), out.begin());
  out.insert(out.end(), game_block.begin(), game_block.end());
  return out;
}

}  // namespace kvgame
