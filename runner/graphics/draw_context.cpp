/*
 * Keeps the process-wide graphics context and draw hooks as function-local statics, creates and
 * releases the window and device, and places the game's region inside the window's client area.
 * PresentFrame and SetRegionSize return early until the context is Ready, so CreateGraphics must
 * have succeeded first. DrawingRectangle turns the presentation scale into a centred rectangle,
 * which PresentFrame passes to the device between ending one scene and beginning the next.
 */
#include "graphics/draw_context.h"

#include <algorithm>
#include <cmath>

#include "platform/path_service.h"
#include "platform/window.h"
#include "script/value.h"

namespace kv {
namespace {

int Round(double v) { return int(RoundHalfEven(v)); }

}  // namespace

GraphicsContext& Graphics() {
  static GraphicsContext g;
  return g;
}

DrawHooks& GetDrawHooks() {
  static DrawHooks h;
  return h;
}

bool CreateGraphics(bool headless, int width, int height, const std::string& caption,
                    bool vsync, bool interpolation, std::string* error) {
  GraphicsContext& g = Graphics();
  platform::WindowConfig config;
  config.headless = headless;
  // Sizes below 1 become 1, so a zero or negative request still yields a 1 x 1 window.
  config.width = std::max(1, width);
  config.height = std::max(1, height);
  config.caption = platform::Cp1252ToUtf8(caption);
  config.visible = true;
  config.vsync = vsync;
  g.window = platform::Window::Create(config, error);
  if (!g.window) return false;
  g.region_width = config.width;
  g.region_height = config.height;
  if (!g.device.Create(*g.window, config.width, config.height, vsync, error)) {
    // Dropping the window when the device fails keeps Ready false, so later drawing calls return
    // early.
    g.window.reset();
    return false;
  }
  g.device.SetInterpolation(interpolation);
  return true;
}

void ReleaseGraphics() {
  GraphicsContext& g = Graphics();
  g.device.Release();
  g.window.reset();
}

double PresentationScale(const GraphicsContext& g, int cw, int ch) {
  const double rw = std::max(1, g.region_width), rh = std::max(1, g.region_height);
  switch (g.player_scale) {
    case GraphicsContext::kScaleGame:
      return g.region_scale;
    case GraphicsContext::kScaleInteger: {
      // Example: a 1600 x 900 client for a 640 x 480 region gives min(2.5, 1.875), floored to 1. A
      // 600 x 480 client gives 0.9375, floored to 0, so -1 is returned.
      const double whole = std::floor(std::min(cw / rw, ch / rh));
      return whole >= 1 ? whole : -1;
    }
    case GraphicsContext::kScaleAspect:
      return -1;
    case GraphicsContext::kScaleStretch:
      return 0;
  }
  // Reached only when player_scale holds a value outside the four enumerators.
  return g.region_scale;
}

void DrawingRectangle(int* x, int* y, int* w, int* h) {
  GraphicsContext& g = Graphics();
  int cw = g.region_width, ch = g.region_height;
  // Without a window the client area is taken to be the region size.
  if (g.window) g.window->ClientSize(&cw, &ch);
  const double rw = std::max(1, g.region_width), rh = std::max(1, g.region_height);
  const double scale = PresentationScale(g, cw, ch);
  if (scale == 0) {
    *x = 0;
    *y = 0;
    *w = cw;
    *h = ch;
    return;
  }
  double s = scale;
  // Example: an 800 x 480 client for a 640 x 480 region gives s = 1, w = 640, h = 480, x = 80, y =
  // 0, leaving bands on both sides.
  if (s < 0) s = std::min(cw / rw, ch / rh);
  *w = Round(s * rw);
  *h = Round(s * rh);
  *x = (cw - *w) / 2;
  *y = (ch - *h) / 2;
}

void PresentFrame() {
  GraphicsContext& g = Graphics();
  if (!g.Ready()) return;
  g.device.EndScene();
  int x, y, w, h;
  DrawingRectangle(&x, &y, &w, &h);
  g.device.Present(*g.window, x, y, w, h, g.window_colour);
  // The next scene is opened straight away, so drawing for the following frame has a scene to go
  // into.
  g.device.BeginScene();
}

void SetRegionSize(int w, int h) {
  GraphicsContext& g = Graphics();
  if (!g.Ready()) return;
  int sw = w, sh = h;
  g.window->ScreenSize(&sw, &sh);
  w = std::clamp(w, 1, std::max(1, sw));
  h = std::clamp(h, 1, std::max(1, sh));
  if (w == g.region_width && h == g.region_height) return;
  g.region_width = w;
  g.region_height = h;
  // The default window: the region at its scale, centred on the screen.
  const double s = g.region_scale > 0 ? g.region_scale : 1.0;
  const int ww = Round(w * s), wh = Round(h * s);
  g.window->SetClientBounds((sw - ww) / 2, (sh - wh) / 2, ww, wh);
  // The used area, viewport and 2D projection are all reset to the new size, so drawing covers
  // exactly the region.
  g.device.SetUsedArea(w, h);
  g.device.SetViewport(0, 0, w, h);
  g.device.Set2DProjection(0, 0, w, h, 0);
}

void SetWindowCaption(const std::string& caption) {
  // The caption is composed at every redraw; the window only hears of real changes.
  static std::string last;
  GraphicsContext& g = Graphics();
  // A repeated caption is skipped only when it is non-empty; an empty caption reaches the window
  // on every call.
  if (!g.window || (caption == last && !last.empty())) return;
  last = caption;
  g.window->SetCaption(platform::Cp1252ToUtf8(caption));
}

}  // namespace kv
