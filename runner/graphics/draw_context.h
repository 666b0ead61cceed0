// The game's drawing context: the window, the render device, the region that the game
// draws and how it is shown in the window. One per process; created by the start-up once
// the game is loaded, released at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graphics/render_device.h"

namespace kv {

struct GameData;
class CInstanceBase;

namespace platform {
class Window;
}

struct GraphicsContext {
  std::unique_ptr<platform::Window> window;
  RenderDevice device;
  int32_t window_colour = 0;  // script colour of the bands around the region
  int region_width = 640, region_height = 480;
  double region_scale = 1.0;  // 0 stretch, > 0 times the size, < 0 fit keeping the aspect
  // The player's choice of how the region fills the window, over the game's scale:
  // kScaleGame keeps the game's; the others hold whatever the game says.
  enum PlayerScale { kScaleGame, kScaleInteger, kScaleAspect, kScaleStretch };
  PlayerScale player_scale = kScaleGame;

  bool Ready() const { return window != nullptr && device.HasDevice(); }
};
GraphicsContext& Graphics();

// What drawing needs of the layers above it: the loaded game (sprites, backgrounds,
// paths), the calling instance's image index, the room size and the view being drawn.
struct DrawHooks {
  GameData* game = nullptr;
  double (*image_index)(CInstanceBase* self) = nullptr;
  void (*room_size)(int32_t* w, int32_t* h) = nullptr;
  // Room position to region pixel through the view being drawn.
  void (*room_to_region)(double x, double y, int64_t* rx, int64_t* ry) = nullptr;
};
DrawHooks& GetDrawHooks();

// Creates the window (a hidden offscreen context when headless) and the device with a used
// area of the region's size. False with the reason in *error.
bool CreateGraphics(bool headless, int width, int height, const std::string& caption,
                    bool vsync, bool interpolation, std::string* error);
void ReleaseGraphics();

// The scale the region is shown at in a client area of cw x ch, in the region scale's
// terms (0 stretch, > 0 times the size, < 0 fit keeping the aspect): the game's, or the
// player's choice over it. Integer scaling takes the largest whole factor that fits, and
// fits keeping the aspect when not even 1 does.
double PresentationScale(const GraphicsContext& g, int cw, int ch);
// The rectangle of the client area that shows the region, from the region scale.
void DrawingRectangle(int* x, int* y, int* w, int* h);
// Shows the finished frame in the window.
void PresentFrame();
// Makes the region (and with it the used back-buffer area and the window) w x h; nothing
// when it already is.
void SetRegionSize(int w, int h);
void SetWindowCaption(const std::string& caption);

}  // namespace kv
