#include <SDL.h>
#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "game_writer.h"
#include "loader/game_loader.h"
#include "platform/forms/form_window.h"
#include "platform/forms/load_window.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "resources/game_data.h"
#include "resources/game_info.h"
#include "resources/room.h"

namespace {

using kv::platform::FormPicture;
using kv::platform::LoadWindow;
using kv::platform::LoadWindowSetup;

kv::GameData SmallGame() {
  kv::GameData g;
  g.debug_mode = true;
  g.settings.loading_alpha = 77;
  g.rooms.items.push_back(std::make_unique<kv::CRoom>());
  g.rooms.names.push_back("room0");
  g.game_info = std::make_unique<kv::CGameInfo>();
  g.room_order = {0};
  return g;
}

// What the loader tells the loading window, in order: the steps and the moment the
// window is set up (with what the settings hold at that moment).
std::vector<std::string> LoadAndRecord(std::vector<uint8_t> bytes, bool* ok) {
  std::vector<std::string> seen;
  kv::LoadOptions options;
  options.progress = [&](int position, const std::string& text) {
    seen.push_back(std::to_string(position) + " " + text);
  };
  options.settings_read = [&](const kv::GameData& g) {
    seen.push_back("window alpha " + std::to_string(g.settings.loading_alpha) +
                   (g.debug_mode ? " debug" : ""));
  };
  kv::GameData game;
  std::vector<std::string> messages;
  *ok = kv::LoadGameBytes(std::move(bytes), game, messages, options);
  return seen;
}

TEST(LoadProgress, ReportsEveryStepInOrderAfterTheWindowIsSetUp) {
  bool ok = false;
  auto seen = LoadAndRecord(kvgame::WriteGame(SmallGame()), &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::string> expected = {
      "1 Reading data",
      "window alpha 77 debug",
      "0 Loading extension packages",
      "5 Loading triggers",
      "6 Loading constants",
      "7 Loading sounds",
      "10 Loading sprites",
      "23 Loading backgrounds",
      "30 Loading paths",
      "32 Loading scripts",
      "34 Loading fonts",
      "36 Loading time lines",
      "38 Loading objects",
      "40 Loading rooms",
      "43 Loading included files",
      "45 Loading help",
      "47 Loading library init code",
      "49 Loading room order",
  };
  EXPECT_EQ(seen, expected);
}

TEST(LoadProgress, UnreadableSettingsNeverSetUpTheWindow) {
  auto bytes = kvgame::WriteGame(SmallGame());
  // magic, version, debug flag, then the settings record's own version.
  bytes[12] = 0x21;  // 800 becomes 801
  bool ok = true;
  auto seen = LoadAndRecord(std::move(bytes), &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(seen.empty());
}

TEST(LoadWindowLayout, FollowsTheLoadingImage) {
  struct Case {
    int w, h;  // 0: no image
    int client_w, client_h, bar_top, bar_width;
  };
  const Case cases[] = {
      {0, 0, 332, 92, 60, 284},   // the plain window
      {400, 300, 400, 300, 268, 352},
      {40, 20, 40, 20, -12, 0},   // narrower than the bar's margins: no bar to draw
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> pixels(size_t(c.w) * c.h, 0xFF000000u);
    LoadWindowSetup setup;
    if (c.w > 0) setup.image = FormPicture{c.w, c.h, pixels.data()};
    auto l = kv::platform::ComputeLoadWindowLayout(setup);
    EXPECT_EQ(l.client_width, c.client_w) << c.w;
    EXPECT_EQ(l.client_height, c.client_h) << c.w;
    EXPECT_EQ(l.bar_left, 24);
    EXPECT_EQ(l.bar_top, c.bar_top) << c.w;
    EXPECT_EQ(l.bar_width, c.bar_width) << c.w;
    EXPECT_EQ(l.bar_height, 16);
  }
}

TEST(LoadWindowLayout, FullBarRoundsHalvesToEven) {
  struct Case {
    int bar, position, full;
  };
  const Case cases[] = {
      {284, 0, 0},    {284, 1, 3},  // 2.84
      {284, 50, 142}, {284, 100, 284},
      {50, 1, 0},     // 0.5 goes to the even 0
      {50, 3, 2},     // 1.5 goes to the even 2
      {50, 5, 2},     // 2.5 goes to the even 2
      {284, 150, 284}, {284, -5, 0},  // out-of-range positions stay inside the bar
      {0, 50, 0},     {-10, 50, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kv::platform::FullBarWidth(c.bar, c.position), c.full)
        << c.bar << " at " << c.position;
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(LoadWindowOpen, NeverInHeadlessRunsNorWithoutADisplay) {
  ScopedEnv env;
  env.Set("SDL_VIDEODRIVER", "offscreen");
  env.Set("DISPLAY", ":99");
  kv::platform::SetHeadless(true);
  LoadWindowSetup setup;
  setup.require_display = false;  // even where tests would allow an offscreen window
  std::string error;
  EXPECT_EQ(LoadWindow::Open(setup, &error), nullptr);
  EXPECT_FALSE(kv::platform::FormsAvailable());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "a headless run started the video system";

  kv::platform::SetHeadless(false);
  env.Set("DISPLAY", nullptr);
  env.Set("WAYLAND_DISPLAY", nullptr);
  setup.require_display = true;
  EXPECT_EQ(LoadWindow::Open(setup, &error), nullptr);
  EXPECT_FALSE(kv::platform::FormsAvailable());
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

// The window drawn into SDL's offscreen video driver and read back.
class LoadWindowPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("SDL_VIDEODRIVER", "offscreen");
    kv::platform::SetHeadless(false);
  }

  // Opens the window at `position`; skips the test where no offscreen GL exists.
  std::unique_ptr<LoadWindow> Open(LoadWindowSetup setup, int position) {
    setup.require_display = false;
    std::string error;
    auto w = LoadWindow::Open(setup, &error);
    if (w) w->Report(position, "Loading sprites");
    else skip_reason_ = error;
    return w;
  }

  // The red, green and blue of one pixel (0xRRGGBB).
  uint32_t Rgb(LoadWindow& w, int x, int y) {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!w.Capture(pixels, &width, &height) || x >= width || y >= height) return 0xDEADBEEF;
    return pixels[size_t(y) * width + x] & 0xFFFFFFu;
  }

  ScopedEnv env_;
  std::string skip_reason_;
};

std::vector<uint32_t> Solid(int w, int h, uint32_t argb) {
  return std::vector<uint32_t>(size_t(w) * h, argb);
}

TEST_F(LoadWindowPixels, PlainFaceWithTheDefaultBar) {
  auto w = Open(LoadWindowSetup{}, 50);
  if (!w) GTEST_SKIP() << "no offscreen window: " << skip_reason_;
  int cw = 0, ch = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(w->Capture(pixels, &cw, &ch));
  EXPECT_EQ(cw, 332);
  EXPECT_EQ(ch, 92);
  EXPECT_EQ(Rgb(*w, 5, 5), 0xF0F0F0u);  // the face
  // Bar from x 24, 284 wide, half full: 142 pixels of fill, then the white trough.
  const uint32_t fill = Rgb(*w, 24 + 70, 60 + 8);
  EXPECT_GT(fill & 0xFF, (fill >> 16) & 0xFF) << std::hex << fill;  // blue over red
  EXPECT_EQ(Rgb(*w, 24 + 200, 60 + 8), 0xFFFFFFu);
  EXPECT_EQ(Rgb(*w, 24 + 284 + 4, 60 + 8), 0xF0F0F0u);  // right of the bar: the face again
}

TEST_F(LoadWindowPixels, ImageAndOwnBarPictures) {
  const int iw = 120, ih = 80;  // bar at 24..96 across, 48..64 down
  auto red = Solid(iw, ih, 0xFFFF0000u);
  auto yellow = Solid(4, 4, 0x00FFFF00u);  // alpha 0: pictures are drawn opaque anyway
  auto green = Solid(5, 16, 0xFF00FF00u);
  struct Case {
    const char* name;
    bool scale;
    int position;
    int x;
    uint32_t expected;
  };
  const Case cases[] = {
      {"stretched front inside", true, 25, 24 + 10, 0x00FF00},    // full width 18
      {"stretched front past", true, 25, 24 + 30, 0xFFFF00},
      {"unstretched front keeps its size", false, 100, 24 + 3, 0x00FF00},
      {"unstretched front past its width", false, 100, 24 + 10, 0xFFFF00},
      {"image outside the bar", true, 25, 110, 0xFF0000},
  };
  for (const Case& c : cases) {
    LoadWindowSetup setup;
    setup.image = FormPicture{iw, ih, red.data()};
    setup.bar_back = FormPicture{4, 4, yellow.data()};
    setup.bar_front = FormPicture{5, 16, green.data()};
    setup.scale_front = c.scale;
    auto w = Open(setup, c.position);
    if (!w) GTEST_SKIP() << "no offscreen window: " << skip_reason_;
    EXPECT_EQ(Rgb(*w, c.x, 48 + 8), c.expected) << c.name;
    EXPECT_EQ(Rgb(*w, 5, 5), 0xFF0000u) << c.name;
  }
}

TEST_F(LoadWindowPixels, NoBarLeavesTheImageWhole) {
  auto red = Solid(120, 80, 0xFFFF0000u);
  LoadWindowSetup setup;
  setup.image = FormPicture{120, 80, red.data()};
  setup.show_bar = false;
  auto w = Open(setup, 100);
  if (!w) GTEST_SKIP() << "no offscreen window: " << skip_reason_;
  EXPECT_EQ(Rgb(*w, 24 + 10, 48 + 8), 0xFF0000u);
}

TEST_F(LoadWindowPixels, TransparentImageStillShowsWithoutShapedWindows) {
  // The offscreen driver has no shaped windows: the window must still come up, opaque.
  auto picture = Solid(120, 80, 0xFFFF0000u);
  picture[size_t(79) * 120] = 0xFF0000FFu;  // the bottom-left pixel gives the key colour
  LoadWindowSetup setup;
  setup.image = FormPicture{120, 80, picture.data()};
  setup.transparent = true;
  setup.alpha = 300;  // out of range: taken as opaque
  auto w = Open(setup, 50);
  if (!w) GTEST_SKIP() << "no offscreen window: " << skip_reason_;
  EXPECT_EQ(Rgb(*w, 5, 5), 0xFF0000u);
  EXPECT_EQ(Rgb(*w, 0, 79), 0x0000FFu);
}

TEST_F(LoadWindowPixels, StepTextOnlyWhenAsked) {
  for (bool show_text : {false, true}) {
    LoadWindowSetup setup;
    setup.show_text = show_text;
    auto w = Open(setup, 0);
    if (!w) GTEST_SKIP() << "no offscreen window: " << skip_reason_;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(w->Capture(pixels, &width, &height));
    // Dark pixels anywhere in the window can only be the black text on the bar.
    int dark = 0, outside = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t p = pixels[size_t(y) * width + x];
        if (((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80) {
          ++dark;
          if (x < 32 || x >= 32 + 273 || y < 60 || y >= 76) ++outside;
        }
      }
    if (show_text)
      EXPECT_GT(dark, 20);
    else
      EXPECT_EQ(dark, 0);
    EXPECT_EQ(outside, 0) << "the text leaves its place";
  }
}

TEST_F(LoadWindowPixels, ReportMovesTheBar) {
  auto w = Open(LoadWindowSetup{}, 0);
  if (!w) GTEST_SKIP() << "no offscreen window: " << skip_reason_;
  EXPECT_EQ(Rgb(*w, 24 + 2, 60 + 8), 0xFFFFFFu);
  w->Report(100, "Ready");
  EXPECT_EQ(w->Position(), 100);
  EXPECT_EQ(w->Text(), "Ready");
  EXPECT_NE(Rgb(*w, 24 + 280, 60 + 8), 0xFFFFFFu);
}

// The game window exists before the loading window closes: whatever the loading window
// draws, the game's GL context must be the current one again afterwards.
TEST_F(LoadWindowPixels, GameContextStaysCurrent) {
  for (bool game_headless : {true, false}) {
    kv::platform::WindowConfig config;
    config.headless = game_headless;  // EGL of our own, or an SDL window
    config.visible = false;
    std::string error;
    auto game = kv::platform::Window::Create(config, &error);
    if (!game) GTEST_SKIP() << "no game window: " << error;
    const EGLContext egl_before = eglGetCurrentContext();
    const SDL_GLContext sdl_before = SDL_GL_GetCurrentContext();
    auto w = Open(LoadWindowSetup{}, 10);
    if (!w) GTEST_SKIP() << "no offscreen window: " << skip_reason_;
    w->Report(90, "Preparing graphics");
    EXPECT_EQ(eglGetCurrentContext(), egl_before) << game_headless;
    EXPECT_EQ(SDL_GL_GetCurrentContext(), sdl_before) << game_headless;
    w.reset();
    EXPECT_EQ(eglGetCurrentContext(), egl_before) << game_headless;
    EXPECT_EQ(SDL_GL_GetCurrentContext(), sdl_before) << game_headless;
  }
}

}  // namespace
