// The runner's own windows (loading, messages, errors, ...): each one an SDL window with
// an OpenGL 3.3 context and a Dear ImGui context of its own. A form's .cpp draws with
// ImGui between BeginFrame and EndFrame; this header stays free of SDL, GL and ImGui.
//
// Forms never appear in headless runs, and a missing display is not an error for them:
// callers ask FormsAvailable() (or get null from Create) and simply go on without.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kv::platform {

// True when forms can be shown: the run is not headless and a display exists.
bool FormsAvailable();

struct FormWindowConfig {
  std::string caption;            // UTF-8
  int width = 320, height = 200;  // client size
  bool centred = true;            // centre on the screen; otherwise at x, y
  int x = 0, y = 0;
  bool borderless = false;
  bool wait_cursor = false;  // the hourglass cursor while the form exists
  bool no_cursor = false;    // no mouse cursor while the form exists
  bool top_most = false;     // stays above other windows
  bool fullscreen = false;   // covers the whole screen
  int alpha = 255;           // whole-window translucency, 0..255 (needs a compositor)
  // Colour key: where `shape` (width x height pixels 0xAARRGGBB, rows from the top) has
  // the red, green and blue of `key_colour`, the window is see-through. Needs shaped
  // windows from the window system; the window is opaque where they are missing.
  const uint32_t* shape = nullptr;
  uint32_t key_colour = 0;
  // Font of the form's text: a fontconfig family and a pixel size.
  std::string font_family = "sans-serif";
  float font_pixels = 13.0f;
  // More faces for the form's text (fontconfig patterns such as "Arial:bold:italic") with
  // their pixel sizes; FormWindow::Font(i) gives face i.
  std::vector<std::pair<std::string, float>> extra_fonts;
  // False also opens the form when no display is set (SDL's offscreen video driver in
  // tests). Headless runs never open forms either way.
  bool require_display = true;
};

class FormWindow {
 public:
  // Null with the reason in *error when the form cannot be shown.
  static std::unique_ptr<FormWindow> Create(const FormWindowConfig& config, std::string* error);
  ~FormWindow();
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  // A texture for ImGui::Image and draw lists (cast to ImTextureID) from 0xAARRGGBB
  // pixels, rows from the top; `opaque` ignores their alpha. Sampled without smoothing.
  // 0 when the picture is empty or too large for the device. Freed with the form.
  uintptr_t CreateTexture(int w, int h, const uint32_t* pixels, bool opaque);
  // New pixels for a texture of the same size (the frames of a video).
  bool UpdateTexture(uintptr_t texture, int w, int h, const uint32_t* pixels);

  // Starts an ImGui frame in the form's own contexts; EndFrame renders and shows it and
  // gives the GL and ImGui contexts that were current before back. With `capture`, the
  // frame is first copied into it (0xAARRGGBB, rows from the top, DrawableSize pixels).
  void BeginFrame();
  void EndFrame(std::vector<uint32_t>* capture = nullptr);

  // Handles this window's pending events; events of other windows stay queued in order.
  void ProcessEvents();
  // The window's close box was used since the form opened.
  bool CloseRequested() const;
  // An extra face of the configuration (an ImFont*), the main font when there is none.
  void* Font(size_t index) const;

  void ClientSize(int* w, int* h) const;
  void DrawableSize(int* w, int* h) const;
  uint32_t WindowId() const;

  struct Impl;

 private:
  explicit FormWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv::platform
