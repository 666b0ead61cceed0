// Splash screens: headless games go on at once and report missing files; the fitting rule
// of pictures; an image splash drawn offscreen.
#include <gtest/gtest.h>

#include "base/bitmap.h"
#include "platform/image_files.h"
#include "platform/forms/splash_form.h"
#include "platform/message_box.h"
#include "../games/screenshots.h"

namespace {

TEST(Splash, PicturesFitThePanelAsTheSettingsSay) {
  // FitSplash takes the picture's size, the panel's size and a mode. With -1 the 320 x 240 picture
  // is scaled to the whole 640 x 480 panel at x 0.
  const kv::platform::SplashFit grow = kv::platform::FitSplash(320, 240, 640, 480, -1);
  EXPECT_EQ(grow.width, 640);
  EXPECT_EQ(grow.height, 480);
  EXPECT_EQ(grow.x, 0);
  // With mode 1 the picture keeps its size and is centred: x = (640 - 320) / 2 = 160 and y = (480
  // - 240) / 2 = 120.
  const kv::platform::SplashFit plain = kv::platform::FitSplash(320, 240, 640, 480, 1);
  EXPECT_EQ(plain.width, 320);
  EXPECT_EQ(plain.x, 160);
  EXPECT_EQ(plain.y, 120);
  // With mode 0 an 800 x 200 picture is shrunk to the panel width at factor 0.8, giving 640 x 160.
  // It is centred at y = (480 - 160) / 2 = 160.
  const kv::platform::SplashFit wide = kv::platform::FitSplash(800, 200, 640, 480, 0);
  EXPECT_EQ(wide.width, 640);
  EXPECT_EQ(wide.height, 160);
  EXPECT_EQ(wide.y, 160);
}

TEST(Splash, HeadlessGamesGoOnAndMissingFilesAreReported) {
  // Event 3 is the step event. game_end() in it stops the run before the five steps it is given.
  kvtest::GameBuilder b;
  int32_t o = b.Object("obj_main");
  b.Code(o, 3, 0,
         "splash_show_image('missing.png', 1000); show_debug_message('a');\n"
         "splash_show_text('missing.txt', 0); show_video(string_repeat('x', 123) + '.avi', 0, 0);\n"
         "splash_set_size(320, 200); splash_set_color(c_blue); splash_show_web('http://localhost/', 0);\n"
         "show_debug_message('b'); game_end();");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  kvtest::RunResult res = kvtest::RunGame(b.game, 5);
  ASSERT_EQ(res.status, 0) << res.err;
  // Both debug messages appear, so in headless mode no splash call held up or ended the script.
  EXPECT_EQ(res.out, "a\nb\n");
  EXPECT_NE(res.err.find("Image file not found."), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("Text file not found."), std::string::npos);
  EXPECT_NE(res.err.find("Video file not found (or name too long)."), std::string::npos);
  // The web page is only reported on stderr, never opened.
  EXPECT_NE(res.err.find("splash web page: http://localhost/"), std::string::npos);
}

TEST(Splash, AnImageSplashDrawnOffscreen) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  kv::platform::SetHeadless(false);
  kv::TBitmap32 picture(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.SetPixel(x, y, (x / 8 + y / 8) % 2 ? 0xFFE0C020u : 0xFF2040A0u);
  kv::platform::SplashFormRequest req;
  req.picture = {picture.Width(), picture.Height(), picture.Pixels()};
  req.width = 320;
  req.height = 160;
  // adapt is false, so the window stays 320 x 160 and the picture is fitted inside it.
  req.adapt = false;
  req.colour = 0x102010;
  kv::platform::FormCapture shot;
  kv::platform::ShowSplashForm(req, &shot);
  kv::platform::SetHeadless(true);
  if (shot.pixels.empty()) GTEST_SKIP() << "no offscreen OpenGL here";
  kv::TBitmap32 img(shot.width, shot.height);
  std::copy(shot.pixels.begin(), shot.pixels.end(), img.Pixels());
  // Fitted to the height: 213 x 160 in the middle, the splash colour beside it.
  EXPECT_EQ(img.Pixel(20, 80) & 0xFFFFFFu, 0x102010u);
  EXPECT_TRUE(kvtest::MatchesGolden(img, std::string(KV_TEST_DATA_DIR) + "/golden",
                                    std::string(KV_BINARY_DIR) + "/dialogs-test-output", "splash_image", 6));
}

}  // namespace

#include <chrono>
#include <fstream>

namespace {

// A player's run (not headless) on SDL's offscreen video: a splash inside the game window
// holds the game for its delay, then the game goes on.
TEST(Splash, InTheGameWindowTheGameWaitsForTheSplash) {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
  // string literal.
  char tmpl[] = "/tmp/kvsplashXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  kv::TBitmap32 picture(40, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) picture.SetPixel(x, y, 0xFFC03030u);
  // The script names pic.png with no folder, and the command below runs from this folder.
  ASSERT_TRUE(kv::SavePng(picture, dir + "/pic.png"));
  kvtest::GameBuilder b;
  int32_t o = b.Object("obj_main");
  b.Code(o, 3, 0,
         "show_debug_message('before'); splash_show_image('pic.png', 700); show_debug_message('after');\n"
         "splash_set_main(false); splash_show_image('missing.png', 100); game_end();");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
  // The error window of the missing file is answered, as a player would close it.
  std::ofstream(dir + "/answers.txt") << "1 answer ignore\n";
  const auto start = std::chrono::steady_clock::now();
  // timeout 60 bounds the run if a splash never closes. Output and errors go to files for the
  // checks below.
  const std::string cmd = "cd " + dir + " && env DISPLAY=:99 SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=none timeout 60 " KVRUN_PATH
                          " --steps 5 --input answers.txt game.kvgame >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // WEXITSTATUS reads the exit code out of the status that std::system returns.
  EXPECT_EQ(WEXITSTATUS(rc), 0) << kvtest::Slurp(dir + "/err.txt");
  EXPECT_EQ(kvtest::Slurp(dir + "/out.txt"), "before\nafter\n");
  // Taking at least 0.7 s shows the game waited out the 700 ms splash.
  EXPECT_GE(seconds, 0.7);
  EXPECT_NE(kvtest::Slurp(dir + "/err.txt").find("Image file not found."), std::string::npos);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace

namespace {

// A splash in its own window with interrupt off runs beside the game: the game goes on.
TEST(Splash, WithoutInterruptTheGameGoesOn) {
  char tmpl[] = "/tmp/kvsplashXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  kv::TBitmap32 picture(40, 30);
  ASSERT_TRUE(kv::SavePng(picture, dir + "/pic.png"));
  kvtest::GameBuilder b;
  int32_t o = b.Object("obj_main");
  // Event 0 is the create event. The 3000 ms splash opens once, in its own window, with interrupt
  // off.
  b.Code(o, 0, 0, "n = 0; splash_set_main(false); splash_set_interrupt(false); splash_show_image('pic.png', 3000);");
  // The step event counts steps and ends the game at the fifth, well before the 20 allowed.
  b.Code(o, 3, 0, "n += 1; if (n == 5) { show_debug_message('five steps'); game_end(); }");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
  const auto start = std::chrono::steady_clock::now();
  const std::string cmd = "cd " + dir + " && env DISPLAY=:99 SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=none timeout 60 " KVRUN_PATH
                          " --steps 20 game.kvgame >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(WEXITSTATUS(rc), 0) << kvtest::Slurp(dir + "/err.txt");
  EXPECT_EQ(kvtest::Slurp(dir + "/out.txt"), "five steps\n");
  // Finishing in under 2.5 s shows the game did not wait out the 3000 ms splash.
  EXPECT_LT(seconds, 2.5) << "the game did not wait for the 3-second splash";
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace

#include "dialogs/rtf.h"

namespace {

TEST(Splash, ATextSplashDrawnOffscreen) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  kv::platform::SetHeadless(false);
  kv::platform::SplashFormRequest req;
  // document_shown makes the splash draw the rich-text document instead of a picture or video.
  req.document_shown = true;
  req.document = kv::dialogs::ReadDocument(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl ;\\red0\\green100\\blue0;}\\qc\\b\\fs36 Chapter 2\\b0\\par"
      "\\ql\\fs22 The \\i castle\\i0  waits beyond the \\cf1 green\\cf0  hills.\\par}");
  req.width = 300;
  req.height = 120;
  req.colour = 0xFFFFF0;
  kv::platform::FormCapture shot;
  kv::platform::ShowSplashForm(req, &shot);
  kv::platform::SetHeadless(true);
  if (shot.pixels.empty()) GTEST_SKIP() << "no offscreen OpenGL here";
  kv::TBitmap32 img(shot.width, shot.height);
  std::copy(shot.pixels.begin(), shot.pixels.end(), img.Pixels());
  EXPECT_TRUE(kvtest::MatchesGolden(img, std::string(KV_TEST_DATA_DIR) + "/golden",
                                    std::string(KV_BINARY_DIR) + "/dialogs-test-output", "splash_text", 6));
}

}  // namespace
