// The loading window: a borderless window with an hourglass cursor that shows the game's
// loading image (or a plain face), a progress bar and, for debug runs, the text of the
// current loading step. It is shown once the game's settings are read and closed when
// preparation ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::platform {

// A picture handed to a form: 0xAARRGGBB pixels, rows from the top; empty without pixels.
struct FormPicture {
  int width = 0, height = 0;
  const uint32_t* pixels = nullptr;
  bool Empty() const { return width < 1 || height < 1 || pixels == nullptr; }
};

struct LoadWindowSetup {
  FormPicture image;          // the loading image; empty: the plain 332 x 92 face
  bool transparent = false;   // the colour of the image's bottom-left pixel is see-through
  int alpha = 255;            // translucency of the whole window, 0..255
  bool show_bar = true;
  FormPicture bar_back;       // empty: the default look of the empty bar
  FormPicture bar_front;      // empty: the default look of the full bar
  bool scale_front = true;    // stretch the full bar's picture to the bar
  bool show_text = false;     // the step text (debug runs with a bar)
  bool require_display = true;  // false: also without a display (offscreen video in tests)
};

// Where things sit in the window, in client pixels.
struct LoadWindowLayout {
  int client_width = 332, client_height = 92;
  int bar_left = 24, bar_top = 60, bar_width = 284, bar_height = 16;
  int text_left = 32, text_width = 273;
};

LoadWindowLayout ComputeLoadWindowLayout(const LoadWindowSetup& setup);

// Width of the full bar at `position` (0..100) of a bar `bar_width` wide, rounded to the
// nearest pixel with halves to even.
int FullBarWidth(int bar_width, int position);

class LoadWindow {
 public:
  // Shows the window at position 0 with the text "Loading". Null, and nothing shown, in
  // headless runs, without a display, or when the window cannot be made: loading goes on
  // without it.
  static std::unique_ptr<LoadWindow> Open(const LoadWindowSetup& setup,
                                          std::string* error = nullptr);
  ~LoadWindow();  // closes the window and frees its pictures
  LoadWindow(const LoadWindow&) = delete;
  LoadWindow& operator=(const LoadWindow&) = delete;

  // Moves the bar and sets the text (8-bit), repaints, and handles the window's events.
  void Report(int position, const std::string& text);

  int Position() const;
  const std::string& Text() const;
  const LoadWindowLayout& Layout() const;

  // Draws the current state once more and copies it into `pixels` (0xAARRGGBB, rows from
  // the top); false when the frame cannot be read back.
  bool Capture(std::vector<uint32_t>& pixels, int* width, int* height);

  struct Impl;

 private:
  explicit LoadWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv::platform
