/*
 * Keeps the game window's state and maps the mouse between the screen, the drawing region and the
 * room. One static State holds the windowed rectangle, the border, icon, sizing, full screen and
 * cursor flags, the view mouse table and the client-relative mouse position. Most setters first
 * read the window's current rectangle with SaveWindowState, then change State, then push all of it
 * to the platform window with ApplyWindowState. The mapping functions take a WindowGeometry: a
 * scale of 0 stretches the region over the client, while a positive fixed factor or a negative
 * fitting one centres it. RefreshMouseRoomPosition writes the room position into the input state
 * after every change that can move it.
 */
#include "runtime/window_state.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "base/settings.h"
#include "base/window_memory.h"
#include "platform/window.h"
#include "resources/room.h"
#include "resources/sprite.h"
#include "runtime/builtin_variables.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/value.h"

namespace kv {
namespace {

int64_t Round(double v) { return RoundHalfEven(v); }

// Clamps a rounded value into the int range the window system takes.
int ToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }

// The factor of a scaled region: the scale itself, or the largest that fits.
double EffectiveScale(const WindowGeometry& g) {
  // A scale of 0 or more is returned as it is. A negative scale fits the whole region: a 1280x720
  // client with a 640x480 region gives min(2, 1.5) = 1.5.
  if (g.scale >= 0) return g.scale;
  // Region sizes below 1 count as 1, so the division stays finite.
  const double rw = std::max(1, g.region_w), rh = std::max(1, g.region_h);
  return std::min(g.client_w / rw, g.client_h / rh);
}

struct State {
  bool show_border = true, show_icons = true, full_screen = false, sizeable = true;
  // The windowed client rectangle. ApplyWindowState sets the window to it and SaveWindowState
  // reads it back; full screen leaves it untouched, so leaving full screen restores it.
  int saved_x = 100, saved_y = 100, saved_w = 640, saved_h = 480;
  // Set while ApplyWindowState drives the window, so SaveWindowState ignores the sizes the window
  // passes through.
  bool updating = false;
  int64_t memory_game = -1;         // the game whose player-made sizes are kept, -1: none
  int applied_w = 0, applied_h = 0;  // the client size the runner itself last set
  // Set to -1 when the settings hide the cursor; any other value goes to the window as the cursor
  // shape.
  int32_t cursor = 0;
  bool show_cursor = true;
  ViewMouseTable views{};
  int mouse_x = 0, mouse_y = 0;  // relative to the client origin
};

State& W() {
  static State s;
  return s;
}

platform::Window* GameWindow() { return Graphics().window.get(); }

void ScreenSize(int* w, int* h) {
  *w = 1920;
  *h = 1080;
  // Without a window, the screen counts as 1920 by 1080.
  if (platform::Window* win = GameWindow()) win->ScreenSize(w, h);
}

bool InRoomRectangle(const ViewMouseEntry& e, const MousePoint& p) {
  // The rectangle is half-open: a point on the right or bottom edge lies outside it.
  return e.view_x <= double(p.x) && double(p.x) < e.view_x + e.view_w && e.view_y <= double(p.y) &&
         double(p.y) < e.view_y + e.view_h;
}

// The client size the region needs at a positive scale.
void ScaledRegion(int* w, int* h) {
  const GraphicsContext& g = Graphics();
  *w = ToInt(Round(g.region_width * g.region_scale));
  *h = ToInt(Round(g.region_height * g.region_scale));
}

// The player may not make the window smaller than a scaled region.
void ApplyMinimumSize() {
  platform::Window* win = GameWindow();
  if (!win) return;
  // Without a positive scale the minimum is 1 by 1, so the player may size the window freely.
  int w = 1, h = 1;
  if (Graphics().region_scale > 0) ScaledRegion(&w, &h);
  win->SetMinimumClientSize(w, h);
}

// After a region change: the window shows the new drawing rectangle.
void RegionChanged() {
  ApplyMinimumSize();
  RefreshMouseRoomPosition();
}

}  // namespace

// ---- mapping ----

void DrawingRectangleOf(const WindowGeometry& g, int* x, int* y, int* w, int* h) {
  // A scale of 0 stretches the region over the whole client.
  if (g.scale == 0) {
    *x = 0;
    *y = 0;
    *w = g.client_w;
    *h = g.client_h;
    return;
  }
  // Otherwise the scaled region is centred: a 1280x720 client with a 640x480 region and a fitting
  // scale gives 960x720 at x 160, y 0.
  const double s = EffectiveScale(g);
  *w = ToInt(Round(s * g.region_w));
  *h = ToInt(Round(s * g.region_h));
  *x = (g.client_w - *w) / 2;
  *y = (g.client_h - *h) / 2;
}

MousePoint WindowToRegion(const WindowGeometry& g, double screen_x, double screen_y) {
  const double dx = screen_x - g.client_x, dy = screen_y - g.client_y;
  if (g.scale == 0)
    return {Round(dx * g.region_w / std::max(g.client_w, 1)), Round(dy * g.region_h / std::max(g.client_h, 1))};
  const double s = EffectiveScale(g);
  // A fitting scale is 0 when the client has no size, and every point then maps to 0,0.
  if (s == 0) return {0, 0};
  const int64_t ox = (g.client_w - Round(g.region_w * s)) / 2;
  const int64_t oy = (g.client_h - Round(g.region_h * s)) / 2;
  // This reverses DrawingRectangleOf. With the numbers above, a screen x of client_x + 640 gives
  // (640 - 160) / 1.5 = 320.
  return {Round((dx - double(ox)) / s), Round((dy - double(oy)) / s)};
}

MousePoint RegionToScreen(const WindowGeometry& g, double x, double y) {
  if (g.scale == 0)
    return {g.client_x + Round(x * g.client_w / std::max(g.region_w, 1)),
            g.client_y + Round(y * g.client_h / std::max(g.region_h, 1))};
  const double s = EffectiveScale(g);
  return {g.client_x + g.client_w / 2 - Round(s * g.region_w) / 2 + Round(s * x),
          g.client_y + g.client_h / 2 - Round(s * g.region_h) / 2 + Round(s * y)};
}

MousePoint ScreenToRoomForView(const WindowGeometry& g, const ViewMouseTable& t, int view,
                               double screen_x, double screen_y) {
  const MousePoint r = WindowToRegion(g, screen_x, screen_y);
  if (view < 0 || view >= kViewMouseEntries) return r;
  const ViewMouseEntry& e = t[size_t(view)];
  if (!e.used || e.port_w == 0 || e.port_h == 0) return r;
  // The region point, taken relative to the port, is scaled to view units; a port 320 wide showing
  // a view 640 wide doubles the offset.
  const double u = (double(r.x) - e.port_x) * e.view_w / e.port_w;
  const double v = (double(r.y) - e.port_y) * e.view_h / e.port_h;
  // Angles under 0.01 degrees count as none.
  if (std::fabs(e.angle) < 0.01) return {Round(e.view_x + u), Round(e.view_y + v)};
  // Otherwise the offset from the view centre is turned by the negated angle, in radians, and
  // added back to that centre.
  const double b = -e.angle * std::numbers::pi / 180.0;
  const double u2 = u - e.view_w / 2, v2 = v - e.view_h / 2;
  return {Round(e.view_x + e.view_w / 2 + std::cos(b) * u2 + std::sin(b) * v2),
          Round(e.view_y + e.view_h / 2 - std::sin(b) * u2 + std::cos(b) * v2)};
}

MousePoint RoomToRegionForView(const ViewMouseTable& t, int view, double x, double y) {
  const MousePoint plain{Round(x), Round(y)};
  if (view < 0 || view >= kViewMouseEntries) return plain;
  const ViewMouseEntry& e = t[size_t(view)];
  if (!e.used || e.view_w == 0 || e.view_h == 0) return plain;
  const double u = (x - e.view_x) * e.port_w / e.view_w;
  const double v = (y - e.view_y) * e.port_h / e.view_h;
  // The reverse mapping: the view offset is scaled to port units and turned by the positive angle
  // about the port centre.
  if (std::fabs(e.angle) < 0.01) return {Round(e.port_x + u), Round(e.port_y + v)};
  const double a = e.angle * std::numbers::pi / 180.0;
  const double u2 = u - e.port_w / 2, v2 = v - e.port_h / 2;
  return {Round(e.port_x + e.port_w / 2 + std::cos(a) * u2 + std::sin(a) * v2),
          Round(e.port_y + e.port_h / 2 - std::sin(a) * u2 + std::cos(a) * v2)};
}

MousePoint ScreenToRoomOverViews(const WindowGeometry& g, const ViewMouseTable& t, double screen_x,
                                 double screen_y) {
  bool any = false;
  MousePoint last;
  // Higher view numbers are tried first, and the first whose room rectangle holds the mapped point
  // wins. If none holds it, the mapping through the lowest used view, computed last, is returned;
  // with no used view, the region point is returned.
  for (int v = kViewMouseEntries - 1; v >= 0; --v) {
    if (!t[size_t(v)].used) continue;
    any = true;
    last = ScreenToRoomForView(g, t, v, screen_x, screen_y);
    if (InRoomRectangle(t[size_t(v)], last)) return last;
  }
  return any ? last : WindowToRegion(g, screen_x, screen_y);
}

// ---- the view mouse table ----

WindowGeometry CurrentGeometry() {
  const GraphicsContext& gc = Graphics();
  WindowGeometry g;
  // Region sizes are at least 1, and without a window the client takes the region's size.
  g.region_w = std::max(1, gc.region_width);
  g.region_h = std::max(1, gc.region_height);
  g.client_w = g.region_w;
  g.client_h = g.region_h;
  if (gc.window) {
    gc.window->ClientOrigin(&g.client_x, &g.client_y);
    gc.window->ClientSize(&g.client_w, &g.client_h);
  }
  g.scale = PresentationScale(gc, g.client_w, g.client_h);
  return g;
}

ViewMouseTable& ViewMouse() { return W().views; }

void SetViewMouseEntry(int view, double angle, double port_x, double port_y, double port_w,
                       double port_h, double view_x, double view_y, double view_w, double view_h) {
  if (view < 0 || view >= kViewMouseEntries) return;
  W().views[size_t(view)] = {true, view_x, view_y, view_w, view_h, port_x, port_y, port_w, port_h, angle};
}

void ClearViewMouseEntry(int view) {
  if (view < 0 || view >= kViewMouseEntries) return;
  W().views[size_t(view)] = ViewMouseEntry{};
}

void UpdateViewMouseTable() {
  const RunningRoom* room = Runtime().room;
  for (int v = 0; v < CRoom::kViewCount; ++v) {
    // Every entry is cleared first, so a room without views, or a view turned off, leaves no entry
    // from before.
    ClearViewMouseEntry(v);
    if (!room || !room->room.views_enabled) continue;
    const CView& view = room->room.views[size_t(v)];
    if (view.visible)
      SetViewMouseEntry(v, view.angle, view.xport, view.yport, view.wport, view.hport, view.xview,
                        view.yview, view.wview, view.hview);
  }
  // The mouse's room position depends on this table, so it is recomputed at once.
  RefreshMouseRoomPosition();
}

// ---- window state ----

void AttachGameWindow(const GameSettings& settings) {
  State& w = W();
  // The region starts at 8 by 8 with the window adapted to it; the settings' scaling is a
  // percentage, so 100 gives a factor of 1.
  SetWindowRegionSize(8, 8, true);
  SetWindowRegionScale(settings.scaling / 100.0, true);
  w.sizeable = settings.sizeable;
  if (platform::Window* win = GameWindow()) win->SetStayOnTop(settings.stay_on_top);
  Graphics().window_colour = settings.window_colour;
  w.show_border = !settings.no_border;
  w.show_icons = !settings.no_caption_buttons;
  w.full_screen = settings.full_screen;
  // All window flags are set before the single ApplyWindowState call; the cursor is set after it.
  ApplyWindowState();
  w.show_cursor = settings.show_cursor;
  w.cursor = settings.show_cursor ? 0 : -1;
  if (platform::Window* win = GameWindow()) win->SetCursorShape(w.cursor);
}

void SaveWindowState() {
  State& w = W();
  platform::Window* win = GameWindow();
  // Full screen and the runner's own updates are skipped, so the windowed rectangle kept before
  // going full screen survives.
  if (!win || w.full_screen || w.updating) return;
  win->ClientOrigin(&w.saved_x, &w.saved_y);
  win->ClientSize(&w.saved_w, &w.saved_h);
  // A size the runner did not set is the player's: it is kept for the next run.
  if (w.memory_game >= 0 && w.sizeable && w.applied_w > 0 &&
      (w.saved_w != w.applied_w || w.saved_h != w.applied_h)) {
    const GraphicsContext& g = Graphics();
    RememberWindowSize(w.memory_game, g.region_width, g.region_height, w.saved_w, w.saved_h);
    // Marking the size as applied stops the same player size from being remembered again on the
    // next call.
    w.applied_w = w.saved_w;
    w.applied_h = w.saved_h;
  }
}

void RememberPlayerWindowSizes(int64_t game_id) { W().memory_game = game_id; }

void ApplyWindowState() {
  State& w = W();
  platform::Window* win = GameWindow();
  if (!win) return;
  w.updating = true;
  // Full screen leaves saved_x to saved_h alone. The windowed branch sets the border and client
  // bounds from them and records the size as the runner's own.
  if (w.full_screen) {
    win->SetFullscreenDesktop(true);
  } else {
    win->SetFullscreenDesktop(false);
    // The window system offers no separate control of the caption buttons: a window
    // without icons keeps its caption, and sizing follows the border style.
    win->SetBorderStyle(!w.show_border ? platform::BorderStyle::None
                        : w.sizeable   ? platform::BorderStyle::Sizeable
                                       : platform::BorderStyle::Single);
    win->SetClientBounds(w.saved_x, w.saved_y, w.saved_w, w.saved_h);
    w.applied_w = w.saved_w;
    w.applied_h = w.saved_h;
  }
  w.updating = false;
  // Both branches refresh the minimum size and the mouse mapping, since the client size may have
  // changed.
  ApplyMinimumSize();
  RefreshMouseRoomPosition();
}

void SetWindowRectangle(int x, int y, int w, int h) {
  // The current rectangle is read first, so a player's resize is remembered before saved_x to
  // saved_h are overwritten.
  SaveWindowState();
  State& s = W();
  // With a positive scale, the size never goes below the scaled region.
  if (Graphics().region_scale > 0) {
    int sw, sh;
    ScaledRegion(&sw, &sh);
    w = std::max(w, sw);
    h = std::max(h, sh);
  }
  s.saved_x = x;
  s.saved_y = y;
  s.saved_w = w;
  s.saved_h = h;
  ApplyWindowState();
}

void SetWindowPosition(int x, int y) {
  SaveWindowState();
  W().saved_x = x;
  W().saved_y = y;
  ApplyWindowState();
}

void SetWindowSize(int w, int h) {
  SaveWindowState();
  // Keeps the saved position; SetWindowRectangle also applies the scaled-region minimum.
  SetWindowRectangle(W().saved_x, W().saved_y, w, h);
}

void CenterWindow() {
  const WindowGeometry g = CurrentGeometry();
  int sw, sh;
  ScreenSize(&sw, &sh);
  // Centres the current client size: on a 1920x1080 screen, a 640x480 client goes to 640, 300.
  SetWindowPosition((sw - g.client_w) / 2, (sh - g.client_h) / 2);
}

void DefaultWindow() {
  const GraphicsContext& g = Graphics();
  // The window takes the region size, scaled when the scale is positive, and is centred on the
  // screen.
  int w = g.region_width, h = g.region_height;
  if (g.region_scale > 0) ScaledRegion(&w, &h);
  int sw, sh;
  ScreenSize(&sw, &sh);
  SetWindowRectangle((sw - w) / 2, (sh - h) / 2, w, h);
}

namespace {

// With a positive scale the window grows to hold the scaled region (or takes exactly its
// size when adapting).
void AdaptWindowToRegion(bool adapt) {
  // A scale of 0 or less leaves the window alone.
  if (Graphics().region_scale <= 0) return;
  int sw, sh;
  ScaledRegion(&sw, &sh);
  // Adapting sets the exact scaled size. Otherwise the window only grows: with a 640x480 scaled
  // region, a 1000x800 window stays as it is and a 500x800 one becomes 640x800.
  if (adapt) {
    SetWindowSize(sw, sh);
    return;
  }
  SaveWindowState();
  const State& w = W();
  if (w.saved_w < sw || w.saved_h < sh) SetWindowSize(std::max(w.saved_w, sw), std::max(w.saved_h, sh));
}

}  // namespace

void SetWindowRegionSize(int w, int h, bool adapt) {
  GraphicsContext& g = Graphics();
  // Values below 1 keep the previous dimension.
  if (w >= 1) g.region_width = w;
  if (h >= 1) g.region_height = h;
  AdaptWindowToRegion(adapt);
  RegionChanged();
}

void SetWindowRegionScale(double scale, bool adapt) {
  Graphics().region_scale = scale;
  AdaptWindowToRegion(adapt);
  RegionChanged();
}

void FitRegionToRoom(int w, int h) {
  int sw, sh;
  ScreenSize(&sw, &sh);
  // The region is clamped to between 1 and the screen size.
  w = std::clamp(w, 1, std::max(1, sw));
  h = std::clamp(h, 1, std::max(1, sh));
  GraphicsContext& g = Graphics();
  // An unchanged region returns early, so the window is not reset when a room of the same size
  // follows.
  if (w == g.region_width && h == g.region_height) return;
  SetWindowRegionSize(w, h, true);
  DefaultWindow();
  // A window the player resized for this size of the game's region last time takes that
  // size again; the game's own sizing later on still wins.
  int rw, rh;
  const State& s = W();
  if (s.memory_game >= 0 && s.sizeable && !s.full_screen && RememberedWindowSize(s.memory_game, w, h, &rw, &rh)) {
    int screen_w, screen_h;
    ScreenSize(&screen_w, &screen_h);
    SetWindowRectangle((screen_w - rw) / 2, (screen_h - rh) / 2, rw, rh);
  }
  // Without a device only the window changes; with one, the device's used area, viewport and
  // projection follow the new region.
  if (!g.device.HasDevice()) return;
  g.device.SetUsedArea(w, h);
  g.device.SetViewport(0, 0, w, h);
  g.device.Set2DProjection(0, 0, w, h, 0);
}

bool WindowFullscreen() { return W().full_screen; }
void SetWindowFullscreen(bool on) {
  // Asking for the current mode does nothing, so no state is saved or reapplied.
  if (on == W().full_screen) return;
  // Saving before the switch keeps the windowed rectangle for when full screen is left.
  SaveWindowState();
  W().full_screen = on;
  ApplyWindowState();
}

bool WindowShowBorder() { return W().show_border; }
void SetWindowShowBorder(bool on) {
  SaveWindowState();
  W().show_border = on;
  ApplyWindowState();
}

bool WindowShowIcons() { return W().show_icons; }
void SetWindowShowIcons(bool on) {
  SaveWindowState();
  W().show_icons = on;
  ApplyWindowState();
}

bool WindowSizeable() { return W().sizeable; }
void SetWindowSizeable(bool on) {
  SaveWindowState();
  W().sizeable = on;
  ApplyWindowState();
}

int32_t WindowCursor() { return W().cursor; }
void SetWindowCursor(int32_t cursor) {
  W().cursor = cursor;
  // Any cursor other than -1 turns show_cursor on; -1 leaves the flag as it was.
  if (cursor != -1) W().show_cursor = true;
  if (platform::Window* win = GameWindow()) win->SetCursorShape(cursor);
}
bool ShowCursorFlag() { return W().show_cursor; }

// ---- the mouse ----

void SetMouseClientPosition(int x, int y) {
  // Stored relative to the client. MouseRoomPosition adds the client origin because the mappings
  // take screen coordinates.
  W().mouse_x = x;
  W().mouse_y = y;
  RefreshMouseRoomPosition();
}

void MouseClientPosition(int* x, int* y) {
  *x = W().mouse_x;
  *y = W().mouse_y;
}

MousePoint MouseRoomPosition() {
  const WindowGeometry g = CurrentGeometry();
  return ScreenToRoomOverViews(g, W().views, g.client_x + W().mouse_x, g.client_y + W().mouse_y);
}

// Writes the mapped point into the input state's mouse_x and mouse_y.
void RefreshMouseRoomPosition() {
  const MousePoint p = MouseRoomPosition();
  Input().mouse_x = double(p.x);
  Input().mouse_y = double(p.y);
}

void DrawCursorSprite(const CSprite& sprite) {
  const MousePoint p = MouseRoomPosition();
  // Uses the same room mapping as mouse_x and mouse_y.
  DrawSpriteTransformed(sprite, Runtime().step_counter, 0xFFFFFF, double(p.x), double(p.y), 1, 1, 0, 1);
}

void RefreshScreen() {
  GraphicsContext& g = Graphics();
  if (!g.Ready()) return;
  int x, y, w, h;
  // Presents into the drawing rectangle that DrawingRectangleOf gives for the current client size.
  DrawingRectangleOf(CurrentGeometry(), &x, &y, &w, &h);
  g.device.Flush();
  g.device.Present(*g.window, x, y, w, h, g.window_colour);
}

// Resets every field, including the view mouse table and the game whose player-made sizes are
// kept.
void ResetWindowState() { W() = State{}; }

bool GameWindowActive() {
  const platform::Window* w = GameWindow();
  // Without a window, the game counts as active.
  return !w || w->Active();
}

}  // namespace kv
