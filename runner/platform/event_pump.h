// Window-system events of the game window between steps.
#pragma once

#include <cstdint>

namespace kv::platform {

// Receives the keyboard and mouse events of the game window. Keys arrive as
// virtual-key numbers, characters as 8-bit codes, buttons as 1 left, 2 right, 3 middle.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual void KeyDown(int32_t key) = 0;
  virtual void KeyUp(int32_t key) = 0;
  virtual void Character(uint8_t ch) = 0;
  virtual void MouseDown(int32_t button) = 0;
  virtual void MouseUp(int32_t button) = 0;
  virtual void Wheel(bool up) = 0;
  // The mouse position in window pixels.
  virtual void MouseMoved(int32_t x, int32_t y) = 0;
  // The close button was used; true when the sink handled it (the window stays open).
  virtual bool CloseButton() = 0;
  // The player moved or resized the game window.
  virtual void WindowGeometryChanged() {}
  // Part of the game window must be painted again.
  virtual void WindowExposed() {}
  // The player pressed Alt+Enter (the key itself is not passed on).
  virtual void ToggleFullscreen() {}
};

// Where window events go; nullptr drops them (the close button then ends the game).
void SetInputSink(InputSink* sink);

// Handles the pending events of the visible windows; false once the player asked to
// close the game window. Does nothing (true) when no window system is in use.
bool PumpWindowEvents();

}  // namespace kv::platform
