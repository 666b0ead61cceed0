// A splash screen drawn as a form: a picture (fitted to the window as the settings say)
// or a rich-text document, on the splash colour, with a close button, ended by its timer,
// Escape, a mouse click or the close box as its settings allow.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/info_form.h"

namespace kv::platform {

struct SplashFormRequest {
  std::string caption;  // UTF-8
  bool fullscreen = false, border = true, adapt = true, cursor = true;
  bool stop_key = true, stop_mouse = true, close_button = true;
  int left = -1, top = -1, width = 640, height = 480;
  uint32_t colour = 0;  // 0xRRGGBB
  double scale = -1;
  int delay_ms = 0;     // 0: until stopped
  FormPicture picture;  // an image splash
  bool document_shown = false;
  RichDocument document;  // a text splash
  std::string video;      // a video splash: the file (its sound plays on the sound device)
  bool loop = false;
};

// The displayed size and place of a picture of w x h in a panel: its fitting rule.
struct SplashFit {
  int x = 0, y = 0, width = 0, height = 0;
};
SplashFit FitSplash(int w, int h, int panel_w, int panel_h, double scale);

// False when the splash cannot be shown (a video that cannot be opened).
bool ShowSplashForm(const SplashFormRequest& request, FormCapture* capture = nullptr);

}  // namespace kv::platform
