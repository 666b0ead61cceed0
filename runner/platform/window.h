// The game window and its OpenGL 3.3 core context.
//
// A visible window is an SDL2 window with a GL context. A headless window has no window
// at all: an EGL context without surfaces (Mesa), so that the same render device draws into
// the same offscreen back buffer in both cases and only the present differs. Tests, CI and
// --headless runs use the headless kind; nothing in the device depends on which one it got.
#pragma once

#include <memory>
#include <string>

namespace kv::platform {

struct WindowConfig {
  bool headless = false;
  int width = 640;   // client size
  int height = 480;
  std::string caption;  // UTF-8
  bool visible = true;
  bool vsync = false;
};

enum class BorderStyle { None, Single, Sizeable };

// A display mode of the desktop.
struct DisplayMode {
  int width = 0, height = 0;
  int bits = 0;       // bits per pixel
  int frequency = 0;  // refresh rate in Hz, 0 when unknown
};

class Window {
 public:
  // Null with a reason in *error when no window or context could be made.
  static std::unique_ptr<Window> Create(const WindowConfig& config, std::string* error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  bool Headless() const;
  // Makes the context current on the calling thread (done once by Create).
  bool MakeCurrent();
  // Shows the default framebuffer; nothing for a headless window.
  void SwapBuffers();
  void SetSwapInterval(bool vsync);

  // Geometry in screen pixels. A headless window keeps the values it is given so that the
  // window logic above it behaves as it would with a real one.
  void ClientOrigin(int* x, int* y) const;
  void ClientSize(int* w, int* h) const;
  // Size of the default framebuffer in pixels (equals the client size except on high-DPI).
  void DrawableSize(int* w, int* h) const;
  void SetClientBounds(int x, int y, int w, int h);
  void ScreenSize(int* w, int* h) const;

  void SetCaption(const std::string& utf8);
  std::string Caption() const;
  void SetVisible(bool visible);
  bool Visible() const;
  // Whether the window is the active one (has the keyboard focus); a headless window
  // always is.
  bool Active() const;
  void SetBorderStyle(BorderStyle style);
  // Full screen is a borderless window over the whole desktop (the desktop mode stays).
  void SetFullscreenDesktop(bool on);
  bool FullscreenDesktop() const;
  void SetStayOnTop(bool on);
  bool StayOnTop() const;
  // The smallest client size the player may drag the window to.
  void SetMinimumClientSize(int w, int h);
  // The mouse pointer over the window: cursor numbers 0 default, -1 none, -2 to -22 the
  // system shapes of the game's cursor constants (unknown numbers show the arrow).
  void SetCursorShape(int cursor_number);
  // Puts the pointer at a client position (nothing for a headless window).
  void WarpCursor(int client_x, int client_y);

  // The current desktop mode (a headless window reports 1920 x 1080, 32 bits, 60 Hz).
  DisplayMode DesktopMode() const;
  // Blocks until about the start of the next refresh of the display; returns at once
  // for a headless window.
  void WaitVerticalBlank();

  // The SDL_Window* of a visible window, null when headless (for input and dialogs).
  void* SdlWindow() const;
  // The system's handle of the window: the X11 window id, or SDL's window id where the
  // display server has no numeric one (Wayland); 0 when headless.
  uint64_t NativeHandle() const;

  struct Impl;  // the platform handles; opaque to users of the window

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};


}  // namespace kv::platform
