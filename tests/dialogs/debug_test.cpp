// Debug mode: how values and variables are shown, watches, and the debug window drawn
// offscreen.
#include <gtest/gtest.h>

#include "base/bitmap.h"
#include "builtins.h"
#include "dialogs/debug.h"
#include "platform/forms/debug_form.h"
#include "platform/message_box.h"
#include "../games/screenshots.h"

namespace {

using kv::dialogs::DebugValueText;

TEST(DebugMode, ValuesAsTheWindowShowsThem) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{7, "7"}, {-3, "-3"}, {2.5, "2.50"}, {0.125, "0.1250"}, {1.0 / 3, "0.3333333333"}, {1e-7, "0.00000010"}, {1.0 / 7, "0.1428571429"}};
  for (const Case& c : cases) EXPECT_EQ(DebugValueText(kv::RValue(c.v)), c.text) << c.v;
  EXPECT_EQ(DebugValueText(kv::RValue(std::string_view("text"))), "text");
  EXPECT_EQ(kv::dialogs::VariableLine("x", kv::RValue(12.0)), "x:                  12\r\n");
  EXPECT_EQ(kv::dialogs::VariableLine(std::string(25, 'n'), kv::RValue(1.0)), std::string(25, 'n') + ":1\r\n");
}

TEST(DebugMode, WatchesShowValuesOrWhatWentWrong) {
  kv::RegisterBuiltins();
  EXPECT_EQ(kv::dialogs::WatchValue("1/3"), "0.3333333333");
  EXPECT_EQ(kv::dialogs::WatchValue("2 + "), "COMPILE ERROR");
  EXPECT_EQ(kv::dialogs::WatchValue("'a' + 'b'"), "ab");
}

TEST(DebugMode, TheWindowDrawnOffscreen) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  kv::platform::SetHeadless(false);
  auto form = kv::platform::DebugForm::Open(false);
  kv::platform::SetHeadless(true);
  if (!form) GTEST_SKIP() << "no offscreen OpenGL here";
  kv::platform::DebugView view;
  view.watches = {{"score", "120"}, {"instance_count", "14"}, {"1/3", "0.3333333333"}};
  view.status[0] = "30 fps";
  view.status[1] = "14 inst";
  view.status[2] = "mouse id: 100004";
  view.infos.push_back({"Messages", "level 2 started\n\nboss appears\n"});
  int selected = 1;
  kv::platform::FormCapture shot;
  form->Frame(view, &selected, &shot);  // the first frame lays the window out
  form->Frame(view, &selected, &shot);
  ASSERT_FALSE(shot.pixels.empty());
  kv::TBitmap32 img(shot.width, shot.height);
  std::copy(shot.pixels.begin(), shot.pixels.end(), img.Pixels());
  EXPECT_TRUE(kvtest::MatchesGolden(img, std::string(KV_TEST_DATA_DIR) + "/golden",
                                    std::string(KV_BINARY_DIR) + "/dialogs-test-output", "debug_window", 8));
}

}  // namespace
