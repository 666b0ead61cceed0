// The rules that map mouse positions between screen, window, region and room through the
// views, and the drawing rectangle of a scaled region.
#include <gtest/gtest.h>

#include "graphics/draw_context.h"
#include "platform/window.h"
#include "runtime/window_state.h"

namespace {

using kv::MousePoint;
using kv::ViewMouseTable;
using kv::WindowGeometry;

WindowGeometry Geometry(int cx, int cy, int cw, int ch, int rw, int rh, double scale) {
  WindowGeometry g;
  g.client_x = cx;
  g.client_y = cy;
  g.client_w = cw;
  g.client_h = ch;
  g.region_w = rw;
  g.region_h = rh;
  g.scale = scale;
  return g;
}

TEST(WindowMapping, DrawingRectangle) {
  struct Case {
    WindowGeometry g;
    int x, y, w, h;
  };
  const Case cases[] = {
      // keep the aspect: bands left and right
      {Geometry(0, 0, 800, 480, 640, 480, -1), 80, 0, 640, 480},
      // keep the aspect: bands above and below
      {Geometry(0, 0, 640, 600, 320, 240, -1), 0, 60, 640, 480},
      // stretched over the whole client area
      {Geometry(0, 0, 1000, 500, 640, 480, 0), 0, 0, 1000, 500},
      // twice the size, centred (odd leftover rounds toward zero)
      {Geometry(0, 0, 701, 500, 320, 240, 2), 30, 10, 640, 480},
      // half the size
      {Geometry(0, 0, 640, 480, 640, 480, 0.5), 160, 120, 320, 240},
  };
  for (const Case& c : cases) {
    int x, y, w, h;
    kv::DrawingRectangleOf(c.g, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(WindowMapping, WindowToRegionAndBack) {
  struct Case {
    WindowGeometry g;
    double sx, sy;    // screen point
    MousePoint region;
  };
  const Case cases[] = {
      // stretched, window twice the region: client x 100 is region x 50
      {Geometry(10, 20, 640, 480, 320, 240, 0), 110, 60, {50, 20}},
      // scale 1 in a bigger window: the region is centred
      {Geometry(0, 0, 800, 600, 640, 480, 1), 80 + 5, 60 + 7, {5, 7}},
      // scale 2 with its offset
      {Geometry(100, 100, 1000, 600, 320, 240, 2), 100 + 180 + 20, 100 + 60 + 40, {10, 20}},
      // keep the aspect in a wide window: factor 1, offset 80
      {Geometry(0, 0, 800, 480, 640, 480, -1), 90, 30, {10, 30}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kv::WindowToRegion(c.g, c.sx, c.sy), c.region);
    EXPECT_EQ(kv::RegionToScreen(c.g, double(c.region.x), double(c.region.y)),
              (MousePoint{int64_t(c.sx), int64_t(c.sy)}));
  }
  // A window too small to show anything maps everything to the origin.
  EXPECT_EQ(kv::WindowToRegion(Geometry(0, 0, 0, 0, 640, 480, -1), 50, 50), (MousePoint{0, 0}));
}

ViewMouseTable Views() {
  ViewMouseTable t{};
  // view 0: room (200, 100, 320, 240) shown at twice its size over the region
  t[0] = {true, 200, 100, 320, 240, 0, 0, 640, 480, 0};
  // view 3: room (600, 600, 100, 100) in the port (400, 300, 100, 100), over view 0
  t[3] = {true, 600, 600, 100, 100, 400, 300, 100, 100, 0};
  return t;
}

TEST(WindowMapping, ScreenToRoomThroughOneView) {
  const WindowGeometry g = Geometry(0, 0, 640, 480, 640, 480, 1);
  const ViewMouseTable t = Views();
  EXPECT_EQ(kv::ScreenToRoomForView(g, t, 0, 64, 48), (MousePoint{232, 124}));
  EXPECT_EQ(kv::ScreenToRoomForView(g, t, 3, 450, 350), (MousePoint{650, 650}));
  // Unused and out-of-range views give the region position.
  EXPECT_EQ(kv::ScreenToRoomForView(g, t, 1, 64, 48), (MousePoint{64, 48}));
  EXPECT_EQ(kv::ScreenToRoomForView(g, t, 40, 64, 48), (MousePoint{64, 48}));
  EXPECT_EQ(kv::ScreenToRoomForView(g, t, -1, 64, 48), (MousePoint{64, 48}));
  // Inverse: room to region through a view.
  EXPECT_EQ(kv::RoomToRegionForView(t, 0, 232, 124), (MousePoint{64, 48}));
  EXPECT_EQ(kv::RoomToRegionForView(t, 3, 650, 610), (MousePoint{450, 310}));
  EXPECT_EQ(kv::RoomToRegionForView(t, 1, 12.6, 7.4), (MousePoint{13, 7}));
}

TEST(WindowMapping, TurnedViewMapsBothWays) {
  const WindowGeometry g = Geometry(0, 0, 100, 100, 100, 100, 1);
  ViewMouseTable t{};
  t[0] = {true, 0, 0, 100, 100, 0, 0, 100, 100, 90};
  EXPECT_EQ(kv::ScreenToRoomForView(g, t, 0, 75, 50), (MousePoint{50, 75}));
  EXPECT_EQ(kv::RoomToRegionForView(t, 0, 50, 75), (MousePoint{75, 50}));
  // Below 0.01 degrees a view counts as not turned.
  t[0].angle = 0.005;
  EXPECT_EQ(kv::ScreenToRoomForView(g, t, 0, 75, 50), (MousePoint{75, 50}));
}

TEST(WindowMapping, MouseOverAllViews) {
  const WindowGeometry g = Geometry(0, 0, 640, 480, 640, 480, 1);
  const ViewMouseTable t = Views();
  struct Case {
    double sx, sy;
    MousePoint room;
  };
  const Case cases[] = {
      {64, 48, {232, 124}},    // only in view 0
      {450, 350, {650, 650}},  // both: the higher-numbered view wins
      {630, 470, {515, 335}},  // outside view 3's port: view 0
      {700, 500, {550, 350}},  // outside every view: the lowest-numbered used view
  };
  for (const Case& c : cases) EXPECT_EQ(kv::ScreenToRoomOverViews(g, t, c.sx, c.sy), c.room);
  // Without any used view the region position is the room position.
  EXPECT_EQ(kv::ScreenToRoomOverViews(g, ViewMouseTable{}, 64, 48), (MousePoint{64, 48}));
}

TEST(WindowMapping, ViewMouseEntriesOutsideTheTableAreIgnored) {
  kv::ClearViewMouseEntry(0);
  kv::SetViewMouseEntry(40, 0, 0, 0, 10, 10, 0, 0, 10, 10);
  kv::SetViewMouseEntry(-1, 0, 0, 0, 10, 10, 0, 0, 10, 10);
  kv::SetViewMouseEntry(31, 0, 1, 2, 3, 4, 5, 6, 7, 8);
  EXPECT_TRUE(kv::ViewMouse()[31].used);
  EXPECT_EQ(kv::ViewMouse()[31].port_w, 3);
  EXPECT_EQ(kv::ViewMouse()[31].view_h, 8);
  kv::ClearViewMouseEntry(31);
  kv::ClearViewMouseEntry(99);
  for (const auto& e : kv::ViewMouse()) EXPECT_FALSE(e.used);
}

}  // namespace

// The player's choice of scaling over the game's: the largest whole factor that fits
// (fit keeping the aspect when not even 1 does), fit keeping the aspect, or stretch.
TEST(WindowMapping, ThePlayersScalingOverTheGames) {
  struct Case {
    kv::GraphicsContext::PlayerScale mode;
    double game_scale;
    int cw, ch;
    double scale;
  };
  const Case cases[] = {
      {kv::GraphicsContext::kScaleGame, 1, 1280, 960, 1},
      {kv::GraphicsContext::kScaleGame, -1, 1280, 960, -1},
      {kv::GraphicsContext::kScaleInteger, 1, 1280, 960, 4},   // 320x240 four times
      {kv::GraphicsContext::kScaleInteger, 0, 1919, 1080, 4},  // 4.5 down to 4
      {kv::GraphicsContext::kScaleInteger, 1, 300, 200, -1},   // smaller than the region
      {kv::GraphicsContext::kScaleAspect, 2, 1000, 500, -1},
      {kv::GraphicsContext::kScaleStretch, -1, 1000, 500, 0},
  };
  for (const Case& c : cases) {
    kv::GraphicsContext g;
    g.region_width = 320;
    g.region_height = 240;
    g.region_scale = c.game_scale;
    g.player_scale = c.mode;
    EXPECT_EQ(kv::PresentationScale(g, c.cw, c.ch), c.scale) << c.mode << " " << c.cw << "x" << c.ch;
  }
  // Integer scaling in a 1919x1080 window: the region sits in the middle at four times.
  int x, y, w, h;
  kv::DrawingRectangleOf(Geometry(0, 0, 1919, 1080, 320, 240, 4), &x, &y, &w, &h);
  EXPECT_EQ(x, 319);
  EXPECT_EQ(y, 60);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
}
