// The game settings record: the author's choices for window, display, special keys,
// loading window, error handling and the script language. Read once per run.
#pragma once

#include <cstdint>
#include <memory>

#include "base/bitmap.h"

namespace kv {

class CStream;

struct GameSettings {
  bool full_screen = false;
  bool interpolation = false;
  bool no_border = false;
  bool show_cursor = true;
  int32_t scaling = 100;
  bool sizeable = false;
  bool stay_on_top = false;
  int32_t window_colour = 16777215;
  bool change_display = false;
  int32_t colour_depth = 0;
  int32_t resolution = 0;
  int32_t frequency = 0;
  bool no_caption_buttons = false;
  bool vsync = false;
  bool disable_screen_saver = true;
  bool f4_full_screen = true;
  bool f1_game_info = true;
  bool esc_ends_game = true;
  bool f5_save_f6_load = true;
  bool f9_screenshot = true;
  bool close_as_esc = true;
  int32_t priority = 0;
  bool freeze_when_inactive = false;
  bool show_progress_bar = true;
  std::shared_ptr<TBitmap32> bar_back_image;   // only read when show_progress_bar
  std::shared_ptr<TBitmap32> bar_front_image;  // only read when show_progress_bar
  std::shared_ptr<TBitmap32> loading_image;
  bool transparent_loading_image = false;
  int32_t loading_alpha = 255;
  bool scale_progress_bar = true;
  bool display_errors = true;
  bool write_errors_to_log = false;
  bool abort_on_all_errors = false;
  bool uninitialised_as_zero = false;

  void Reset() { *this = GameSettings{}; }
  // Reset, then the Integer 800 and the compressed record. False on a wrong version;
  // a truncated record throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
