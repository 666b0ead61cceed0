// The game window as the game sees it: border, icons, full screen, size and position,
// the region that the game draws and how it is scaled into the window, the cursor, and
// the mapping of mouse positions between screen, window, region and room coordinates
// through the views.
#pragma once

#include <array>
#include <cstdint>

namespace kv {

struct GameSettings;
class CSprite;

// What the mouse mapping needs to know about the window and the region.
struct WindowGeometry {
  int client_x = 0, client_y = 0;  // client origin on the screen
  int client_w = 640, client_h = 480;
  int region_w = 640, region_h = 480;
  double scale = 1.0;  // 0 stretch, > 0 times the size, < 0 fit keeping the aspect
};

// One entry of the view mouse table: where a view shows which part of the room.
struct ViewMouseEntry {
  bool used = false;
  double view_x = 0, view_y = 0, view_w = 0, view_h = 0;
  double port_x = 0, port_y = 0, port_w = 0, port_h = 0;
  double angle = 0;
};
inline constexpr int kViewMouseEntries = 32;
using ViewMouseTable = std::array<ViewMouseEntry, kViewMouseEntries>;

struct MousePoint {
  int64_t x = 0, y = 0;
  bool operator==(const MousePoint&) const = default;
};

// The pure mapping rules.
void DrawingRectangleOf(const WindowGeometry& g, int* x, int* y, int* w, int* h);
MousePoint WindowToRegion(const WindowGeometry& g, double screen_x, double screen_y);
MousePoint RegionToScreen(const WindowGeometry& g, double x, double y);
MousePoint ScreenToRoomForView(const WindowGeometry& g, const ViewMouseTable& t, int view,
                          double screen_x, double screen_y);
MousePoint RoomToRegionForView(const ViewMouseTable& t, int view, double x, double y);
// The room position under the cursor over all views: the highest-numbered used view
// whose room rectangle holds it, else the lowest-numbered used one, else the region.
MousePoint ScreenToRoomOverViews(const WindowGeometry& g, const ViewMouseTable& t, double screen_x,
                            double screen_y);

// ---- the game window's state ----

// The geometry of the game window now (region as client when there is no window).
WindowGeometry CurrentGeometry();
ViewMouseTable& ViewMouse();
void SetViewMouseEntry(int view, double angle, double port_x, double port_y, double port_w,
                       double port_h, double view_x, double view_y, double view_w, double view_h);
void ClearViewMouseEntry(int view);
// Rewrites the entries of the current room's eight views (used exactly when the view is
// visible and the room has views enabled). Called before every redraw.
void UpdateViewMouseTable();

// Applies the window settings of the game once the window exists: border, icons, sizing,
// stay on top, colour, full screen, the cursor, and the region scale.
void AttachGameWindow(const GameSettings& settings);
// Whether the game window is the active window (true without a window and when headless).
bool GameWindowActive();

void SaveWindowState();
// From now on a window size the player makes is kept for the game with this id, and
// given back when a room of the same size starts in a later run.
void RememberPlayerWindowSizes(int64_t game_id);
void ApplyWindowState();
void SetWindowPosition(int x, int y);
void SetWindowSize(int w, int h);
void SetWindowRectangle(int x, int y, int w, int h);
void CenterWindow();
void DefaultWindow();
void SetWindowRegionSize(int w, int h, bool adapt);
void SetWindowRegionScale(double scale, bool adapt);
// The region for a room (its size, or the ports of its visible views), clamped to the
// screen: when it differs from the current one the region, the window and the used
// back-buffer area follow.
void FitRegionToRoom(int w, int h);

bool WindowFullscreen();
void SetWindowFullscreen(bool on);
bool WindowShowBorder();
void SetWindowShowBorder(bool on);
bool WindowShowIcons();
void SetWindowShowIcons(bool on);
bool WindowSizeable();
void SetWindowSizeable(bool on);
int32_t WindowCursor();
void SetWindowCursor(int32_t cursor);
// Whether the runner shows the mouse pointer (window_set_cursor with anything but cr_none
// turns it on).
bool ShowCursorFlag();

// The mouse pointer, kept relative to the client origin as the window events report it.
void SetMouseClientPosition(int x, int y);
void MouseClientPosition(int* x, int* y);
// The room position of the mouse over all views, as mouse_x and mouse_y read it; the
// built-in variables' copy is brought up to date after every change of its inputs.
MousePoint MouseRoomPosition();
void RefreshMouseRoomPosition();

// Draws the cursor sprite at the mouse (frame: the step counter).
void DrawCursorSprite(const CSprite& sprite);
// Shows the back buffer again without ending the scene (for repainting the window).
void RefreshScreen();

// Clears the window state back to its start values (tests, a new run).
void ResetWindowState();

}  // namespace kv
