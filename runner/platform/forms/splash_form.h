// A splash screen drawn as a form: a picture (fitted to the window as the settings say)
// or a rich-text document, on the splash colour, with a close button, ended by its timer,
// Escape, a mouse click or the close box as its settings allow.
#pragma once

#include <cstdint>
#include <memory>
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
  bool top_most = true;
};

// The displayed size and place of a picture of w x h in a panel: its fitting rule.
struct SplashFit {
  int x = 0, y = 0, width = 0, height = 0;
};
SplashFit FitSplash(int w, int h, int panel_w, int panel_h, double scale);

// A splash on the screen, one frame at a time: Tick draws a frame and handles the window,
// and gives false once the splash has ended. Splashes that let the game go on are ticked
// between the game's steps.
class SplashSession {
 public:
  // Null when the splash cannot be shown (a video that cannot be opened, no window).
  static std::unique_ptr<SplashSession> Open(const SplashFormRequest& request, bool offscreen = false);
  ~SplashSession();
  bool Tick(FormCapture* capture = nullptr);
  // False when the video could not be opened (the window never opened).
  struct Impl;

 private:
  explicit SplashSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Shows the splash until it ends. False when it cannot be shown (a video that cannot be
// opened).
bool ShowSplashForm(const SplashFormRequest& request, FormCapture* capture = nullptr);

}  // namespace kv::platform
