// The display, window, window-mouse and presentation functions of game code.
#include "runtime/display_functions.h"

#include <algorithm>
#include <string>

#include "graphics/draw_context.h"
#include "graphics/surfaces.h"
#include "platform/path_service.h"
#include "platform/window.h"
#include "runtime/game_loop.h"
#include "runtime/runtime_state.h"
#include "runtime/window_state.h"
#include "script/arguments.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {

// Each registered function is written as a lambda with this parameter list; a holds the arguments
// and r receives the result, and the number passed after each lambda matches how many entries of a
// it reads.
#define DISPLAY_FN [](CInstanceBase*, CInstanceBase*, int32_t, RValue & r, RValue * a)

// The rounded value is clamped to half the int32 range, so later sums such as a client origin plus
// this value cannot overflow int; for example 1e12 becomes 1073741823.
int Int(const RValue& v) { return int(std::clamp<int64_t>(RoundHalfEven(v.Real()), INT32_MIN / 2, INT32_MAX / 2)); }
using arg::Flag;

// Null when no window exists, so every caller below checks the pointer before using it.
platform::Window* GameWindow() { return Graphics().window.get(); }

// Without a window a fixed 1920x1080, 32-bit, 60 Hz mode is reported, so the display_get_
// functions and RequestDisplayMode still answer.
platform::DisplayMode Desktop() {
  if (platform::Window* w = GameWindow()) return w->DesktopMode();
  return platform::DisplayMode{1920, 1080, 32, 60};
}

// A display-mode request: only fields of 1 or more take part. The desktop mode is never
// changed behind the player's back (full screen covers the desktop as it is), so a
// request succeeds exactly when it asks for what the display already shows; an empty
// request succeeds and changes nothing.
bool RequestDisplayMode(int width, int height, int frequency, int bits) {
  // Example on a 1920x1080 desktop: display_set_size(1920, 1080) gives true and
  // display_set_size(1280, 720) gives false; a desktop frequency of 0 accepts any requested
  // frequency.
  const platform::DisplayMode m = Desktop();
  return (width < 1 || width == m.width) && (height < 1 || height == m.height) &&
         (frequency < 1 || m.frequency == 0 || frequency == m.frequency) && (bits < 1 || bits == m.bits);
}

// Called after every display_set_ request, whether it succeeded or not.
void ResetDevice() {
  // Render targets do not survive a reset: every surface is freed first.
  surfaces::FreeAll();
  // With no device there is nothing to reset, and only the surfaces are freed.
  if (Graphics().device.HasDevice()) Graphics().device.Reset();
}

// The cursor at a screen position.
void PutCursorAtScreen(int64_t sx, int64_t sy) {
  // Screen coordinates become client coordinates by subtracting the client origin; for example a
  // client at (100, 50) and a screen point (300, 200) give (200, 150).
  const WindowGeometry g = CurrentGeometry();
  const int cx = int(std::clamp<int64_t>(sx - g.client_x, INT32_MIN / 2, INT32_MAX / 2));
  const int cy = int(std::clamp<int64_t>(sy - g.client_y, INT32_MIN / 2, INT32_MAX / 2));
  // The stored position is updated even without a window, so later reads of the mouse see the new
  // place; the real cursor is moved only when a window exists.
  SetMouseClientPosition(cx, cy);
  if (platform::Window* w = GameWindow()) w->WarpCursor(cx, cy);
}

// Where room position x, y is shown through a used view.
void PutCursorThroughView(int view, double x, double y) {
  // Room coordinates pass through the view to region coordinates, then to screen coordinates, and
  // finally back to client coordinates inside PutCursorAtScreen.
  const MousePoint region = RoomToRegionForView(ViewMouse(), view, x, y);
  const MousePoint screen = RegionToScreen(CurrentGeometry(), double(region.x), double(region.y));
  PutCursorAtScreen(screen.x, screen.y);
}

MousePoint MouseScreen() {
  const WindowGeometry g = CurrentGeometry();
  int mx, my;
  MouseClientPosition(&mx, &my);
  // The client origin is widened to int64 before the sum so that large positions do not overflow
  // int.
  return {int64_t(g.client_x) + mx, int64_t(g.client_y) + my};
}

MousePoint MouseThroughView(const RValue& view) {
  const MousePoint s = MouseScreen();
  // The view argument is rounded and clamped by Int before it selects the view.
  return ScreenToRoomForView(CurrentGeometry(), ViewMouse(), Int(view), double(s.x), double(s.y));
}

KV_REGISTRATION void RegisterDisplay() {
  AddFunction("display_get_width", DISPLAY_FN { (void)a; r.SetReal(Desktop().width); }, 0);
  AddFunction("display_get_height", DISPLAY_FN { (void)a; r.SetReal(Desktop().height); }, 0);
  AddFunction("display_get_colordepth", DISPLAY_FN { (void)a; r.SetReal(Desktop().bits); }, 0);
  AddFunction("display_get_frequency", DISPLAY_FN { (void)a; r.SetReal(Desktop().frequency); }, 0);
  // The request's result is stored before the reset, and the device is reset even when the request
  // fails.
  AddFunction("display_set_size", DISPLAY_FN {
    r.SetReal(RequestDisplayMode(Int(a[0]), Int(a[1]), -1, -1));
    ResetDevice();
  }, 2);
  AddFunction("display_set_colordepth", DISPLAY_FN {
    r.SetReal(RequestDisplayMode(-1, -1, -1, Int(a[0])));
    ResetDevice();
  }, 1);
  AddFunction("display_set_frequency", DISPLAY_FN {
    r.SetReal(RequestDisplayMode(-1, -1, Int(a[0]), -1));
    ResetDevice();
  }, 1);
  AddFunction("display_set_all", DISPLAY_FN {
    r.SetReal(RequestDisplayMode(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3])));
    ResetDevice();
  }, 4);
  // The same check as display_set_all, but without resetting the device.
  AddFunction("display_test_all", DISPLAY_FN {
    r.SetReal(RequestDisplayMode(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3])));
  }, 4);
  AddFunction("display_reset", DISPLAY_FN { (void)r, (void)a; ResetDevice(); }, 0);
  AddFunction("display_mouse_get_x", DISPLAY_FN { (void)a; r.SetReal(double(MouseScreen().x)); }, 0);
  AddFunction("display_mouse_get_y", DISPLAY_FN { (void)a; r.SetReal(double(MouseScreen().y)); }, 0);
  // Takes screen coordinates, unlike window_mouse_set, which takes client coordinates.
  AddFunction("display_mouse_set", DISPLAY_FN { (void)r; PutCursorAtScreen(Int(a[0]), Int(a[1])); }, 2);
}

KV_REGISTRATION void RegisterWindowState() {
  // The state is saved even when there is no window to change.
  AddFunction("window_set_visible", DISPLAY_FN {
    (void)r;
    if (platform::Window* w = GameWindow()) w->SetVisible(Flag(a[0]));
    SaveWindowState();
  }, 1);
  // False when no window exists.
  AddFunction("window_get_visible", DISPLAY_FN {
    (void)a;
    r.SetReal(GameWindow() && GameWindow()->Visible());
  }, 0);
  AddFunction("window_set_fullscreen", DISPLAY_FN { (void)r; SetWindowFullscreen(Flag(a[0])); }, 1);
  AddFunction("window_get_fullscreen", DISPLAY_FN { (void)a; r.SetReal(WindowFullscreen()); }, 0);
  // The native handle is returned as a number, or 0 without a window.
  AddFunction("window_handle", DISPLAY_FN {
    (void)a;
    r.SetReal(GameWindow() ? double(GameWindow()->NativeHandle()) : 0);
  }, 0);
  AddFunction("window_set_showborder", DISPLAY_FN { (void)r; SetWindowShowBorder(Flag(a[0])); }, 1);
  AddFunction("window_get_showborder", DISPLAY_FN { (void)a; r.SetReal(WindowShowBorder()); }, 0);
  AddFunction("window_set_showicons", DISPLAY_FN { (void)r; SetWindowShowIcons(Flag(a[0])); }, 1);
  AddFunction("window_get_showicons", DISPLAY_FN { (void)a; r.SetReal(WindowShowIcons()); }, 0);
  AddFunction("window_set_stayontop", DISPLAY_FN {
    (void)r;
    if (platform::Window* w = GameWindow()) w->SetStayOnTop(Flag(a[0]));
  }, 1);
  AddFunction("window_get_stayontop", DISPLAY_FN {
    (void)a;
    r.SetReal(GameWindow() && GameWindow()->StayOnTop());
  }, 0);
  AddFunction("window_set_sizeable", DISPLAY_FN { (void)r; SetWindowSizeable(Flag(a[0])); }, 1);
  AddFunction("window_get_sizeable", DISPLAY_FN { (void)a; r.SetReal(WindowSizeable()); }, 0);
  AddFunction("window_set_caption", DISPLAY_FN { (void)r; SetWindowCaption(a[0].String()); }, 1);
  AddFunction("window_get_caption", DISPLAY_FN {
    (void)a;
    r.SetString(GameWindow() ? platform::Utf8ToCp1252(GameWindow()->Caption()) : std::string());
  }, 0);
  AddFunction("window_set_cursor", DISPLAY_FN { (void)r; SetWindowCursor(Int(a[0])); }, 1);
  AddFunction("window_get_cursor", DISPLAY_FN { (void)a; r.SetReal(WindowCursor()); }, 0);
  // Only stored here; nothing else happens when it is set.
  AddFunction("window_set_color", DISPLAY_FN { (void)r; Graphics().window_colour = Int(a[0]); }, 1);
  AddFunction("window_get_color", DISPLAY_FN { (void)a; r.SetReal(Graphics().window_colour); }, 0);
}

KV_REGISTRATION void RegisterWindowGeometry() {
  AddFunction("window_set_position", DISPLAY_FN { (void)r; SetWindowPosition(Int(a[0]), Int(a[1])); }, 2);
  AddFunction("window_set_size", DISPLAY_FN { (void)r; SetWindowSize(Int(a[0]), Int(a[1])); }, 2);
  AddFunction("window_set_rectangle", DISPLAY_FN {
    (void)r;
    SetWindowRectangle(Int(a[0]), Int(a[1]), Int(a[2]), Int(a[3]));
  }, 4);
  AddFunction("window_center", DISPLAY_FN { (void)r, (void)a; CenterWindow(); }, 0);
  AddFunction("window_default", DISPLAY_FN { (void)r, (void)a; DefaultWindow(); }, 0);
  // These report the client area, not the outer frame.
  AddFunction("window_get_x", DISPLAY_FN { (void)a; r.SetReal(CurrentGeometry().client_x); }, 0);
  AddFunction("window_get_y", DISPLAY_FN { (void)a; r.SetReal(CurrentGeometry().client_y); }, 0);
  AddFunction("window_get_width", DISPLAY_FN { (void)a; r.SetReal(CurrentGeometry().client_w); }, 0);
  AddFunction("window_get_height", DISPLAY_FN { (void)a; r.SetReal(CurrentGeometry().client_h); }, 0);
  AddFunction("window_set_region_size", DISPLAY_FN {
    (void)r;
    SetWindowRegionSize(Int(a[0]), Int(a[1]), Flag(a[2]));
  }, 3);
  AddFunction("window_get_region_width", DISPLAY_FN { (void)a; r.SetReal(Graphics().region_width); }, 0);
  AddFunction("window_get_region_height", DISPLAY_FN { (void)a; r.SetReal(Graphics().region_height); }, 0);
  AddFunction("window_set_region_scale", DISPLAY_FN { (void)r; SetWindowRegionScale(a[0].Real(), Flag(a[1])); }, 2);
  AddFunction("window_get_region_scale", DISPLAY_FN { (void)a; r.SetReal(Graphics().region_scale); }, 0);
}

KV_REGISTRATION void RegisterWindowMouse() {
  // Client coordinates, the same values PutCursorAtScreen stores.
  AddFunction("window_mouse_get_x", DISPLAY_FN {
    (void)a;
    int x, y;
    MouseClientPosition(&x, &y);
    r.SetReal(x);
  }, 0);
  AddFunction("window_mouse_get_y", DISPLAY_FN {
    (void)a;
    int x, y;
    MouseClientPosition(&x, &y);
    r.SetReal(y);
  }, 0);
  AddFunction("window_mouse_set", DISPLAY_FN {
    (void)r;
    const WindowGeometry g = CurrentGeometry();
    PutCursorAtScreen(int64_t(g.client_x) + Int(a[0]), int64_t(g.client_y) + Int(a[1]));
  }, 2);
  AddFunction("window_view_mouse_get_x", DISPLAY_FN { r.SetReal(double(MouseThroughView(a[0]).x)); }, 1);
  AddFunction("window_view_mouse_get_y", DISPLAY_FN { r.SetReal(double(MouseThroughView(a[0]).y)); }, 1);
  AddFunction("window_view_mouse_set", DISPLAY_FN {
    (void)r;
    const int v = Int(a[0]);
    if (v < 0 || v >= kViewMouseEntries) return;
    const ViewMouseEntry& e = ViewMouse()[size_t(v)];
    if (!e.used || e.view_w == 0 || e.view_h == 0) return;
    PutCursorThroughView(v, a[1].Real(), a[2].Real());
  }, 3);
  AddFunction("window_views_mouse_get_x", DISPLAY_FN { (void)a; r.SetReal(double(MouseRoomPosition().x)); }, 0);
  AddFunction("window_views_mouse_get_y", DISPLAY_FN { (void)a; r.SetReal(double(MouseRoomPosition().y)); }, 0);
  AddFunction("window_views_mouse_set", DISPLAY_FN {
    (void)r;
    const ViewMouseTable& t = ViewMouse();
    for (int v = 0; v < kViewMouseEntries; ++v)
      if (t[size_t(v)].used) {
        PutCursorThroughView(v, a[0].Real(), a[1].Real());
        return;
      }
    const MousePoint s = RegionToScreen(CurrentGeometry(), double(Int(a[0])), double(Int(a[1])));
    PutCursorAtScreen(s.x, s.y);
  }, 2);
}

KV_REGISTRATION void RegisterPresentation() {
  AddFunction("set_synchronization", DISPLAY_FN {
    (void)r;
    Graphics().device.SetSynchronisation(Flag(a[0]));
    if (platform::Window* w = GameWindow()) w->SetSwapInterval(Flag(a[0]));
  }, 1);
  AddFunction("set_automatic_draw", DISPLAY_FN { (void)r; Runtime().automatic_draw = Flag(a[0]); }, 1);
  // Draws the frame and then presents it at once, outside the normal step.
  AddFunction("screen_redraw", DISPLAY_FN {
    (void)r, (void)a;
    RedrawScreen();
    PresentFrame();
  }, 0);
  AddFunction("screen_refresh", DISPLAY_FN { (void)r, (void)a; RefreshScreen(); }, 0);
  AddFunction("screen_wait_vsync", DISPLAY_FN {
    (void)r, (void)a;
    if (platform::Window* w = GameWindow()) w->WaitVerticalBlank();
  }, 0);
}

#undef DISPLAY_FN

}  // namespace

// Adds every display, window, mouse and presentation function to the function table.
KV_REGISTRATION void RegisterDisplayFunctions() {
  RegisterDisplay();
  RegisterWindowState();
  RegisterWindowGeometry();
  RegisterWindowMouse();
  RegisterPresentation();
}

}  // namespace kv
