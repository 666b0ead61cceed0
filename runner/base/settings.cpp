/*
 * Fills the game settings record from a stream: a version Integer, then one compressed block whose
 * fields come in a fixed order. The order of the reads below is the format itself, so moving,
 * adding or removing one read shifts every field after it.
 */
#include "base/settings.h"

#include "base/stream.h"

namespace kv {

bool GameSettings::Read(CStream& outer) {
  Reset();
  // Any version other than 800 returns false with the record already reset to its defaults, and
  // nothing more is taken from the outer stream.
  if (outer.ReadInteger() != 800) return false;
  auto s = outer.ReadCompressedBlock();
  full_screen = s->ReadBoolean();
  interpolation = s->ReadBoolean();
  no_border = s->ReadBoolean();
  show_cursor = s->ReadBoolean();
  scaling = s->ReadInteger();
  sizeable = s->ReadBoolean();
  stay_on_top = s->ReadBoolean();
  window_colour = s->ReadInteger();
  change_display = s->ReadBoolean();
  colour_depth = s->ReadInteger();
  resolution = s->ReadInteger();
  frequency = s->ReadInteger();
  no_caption_buttons = s->ReadBoolean();
  vsync = s->ReadBoolean();
  disable_screen_saver = s->ReadBoolean();
  f4_full_screen = s->ReadBoolean();
  f1_game_info = s->ReadBoolean();
  esc_ends_game = s->ReadBoolean();
  f5_save_f6_load = s->ReadBoolean();
  f9_screenshot = s->ReadBoolean();
  close_as_esc = s->ReadBoolean();
  priority = s->ReadInteger();
  freeze_when_inactive = s->ReadBoolean();
  show_progress_bar = s->ReadBoolean();
  // The two bar images are in the block only when the flag just read is set; reading them
  // unconditionally would misread every later field.
  if (show_progress_bar) {
    bar_back_image = s->ReadBitmap();
    bar_front_image = s->ReadBitmap();
  }
  loading_image = s->ReadBitmap();
  transparent_loading_image = s->ReadBoolean();
  loading_alpha = s->ReadInteger();
  scale_progress_bar = s->ReadBoolean();
  display_errors = s->ReadBoolean();
  write_errors_to_log = s->ReadBoolean();
  abort_on_all_errors = s->ReadBoolean();
  uninitialised_as_zero = s->ReadBoolean();
  return true;
}

}  // namespace kv
