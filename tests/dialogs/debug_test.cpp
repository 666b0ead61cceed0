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
  // Whole numbers show no decimals. 2.5 shows two decimals, 0.125 four and 1e-7 eight; a third and
  // a seventh are cut at ten.
  for (const Case& c : cases) EXPECT_EQ(DebugValueText(kv::RValue(c.v)), c.text) << c.v;
  EXPECT_EQ(DebugValueText(kv::RValue(std::string_view("text"))), "text");
  EXPECT_EQ(kv::dialogs::VariableLine("x", kv::RValue(12.0)), "x:                  12\r\n");
  // A name of 25 characters gets no padding after the colon.
  EXPECT_EQ(kv::dialogs::VariableLine(std::string(25, 'n'), kv::RValue(1.0)), std::string(25, 'n') + ":1\r\n");
}

TEST(DebugMode, WatchesShowValuesOrWhatWentWrong) {
  kv::RegisterBuiltins();
  EXPECT_EQ(kv::dialogs::WatchValue("1/3"), "0.3333333333");
  // An unfinished expression shows COMPILE ERROR instead of a value.
  EXPECT_EQ(kv::dialogs::WatchValue("2 + "), "COMPILE ERROR");
  EXPECT_EQ(kv::dialogs::WatchValue("'a' + 'b'"), "ab");
}

TEST(DebugMode, TheWindowDrawnOffscreen) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // Headless mode is off only while the form opens, and it is restored before a possible skip.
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
  // This second frame is the one whose capture is compared.
  form->Frame(view, &selected, &shot);
  ASSERT_FALSE(shot.pixels.empty());
  kv::TBitmap32 img(shot.width, shot.height);
  std::copy(shot.pixels.begin(), shot.pixels.end(), img.Pixels());
  EXPECT_TRUE(kvtest::MatchesGolden(img, std::string(KV_TEST_DATA_DIR) + "/golden",
                                    std::string(KV_BINARY_DIR) + "/dialogs-test-output", "debug_window", 8));
}

}  // namespace

#include <regex>

namespace {

TEST(DebugMode, PrintingWritesAPdfWhoseObjectsAreWhereItsTableSays) {
  std::string text;
  // The 130 text lines count as 132 lines in the check below; at 60 lines a page that is three
  // pages.
  for (int i = 0; i < 130; ++i) text += "line " + std::to_string(i) + " (with brackets)\r\n";
  const std::string pdf = kv::dialogs::TextPdf("Debug Information", text);
  ASSERT_EQ(pdf.rfind("%PDF-1.4", 0), 0u);
  EXPECT_NE(pdf.find("/Count 3"), std::string::npos) << "132 lines at 60 a page";
  // Brackets inside a PDF string are escaped with backslashes.
  EXPECT_NE(pdf.find("(line 5 \\(with brackets\\)) Tj"), std::string::npos);
  // Every offset of the cross-reference table points at its object.
  const size_t xref = pdf.find("xref\n");
  ASSERT_NE(xref, std::string::npos);
  std::smatch m;
  std::string table = pdf.substr(xref);
  std::regex entry("(\\d{10}) 00000 n ");
  int object = 1;
  // Table entries are matched in order, numbered from object 1.
  for (auto it = std::sregex_iterator(table.begin(), table.end(), entry); it != std::sregex_iterator(); ++it, ++object) {
    const size_t at = std::stoul((*it)[1]);
    // Compares the "N 0 obj" header at each offset; its length is the digits of N plus 6.
    EXPECT_EQ(pdf.compare(at, std::to_string(object).size() + 6, std::to_string(object) + " 0 obj"), 0) << object;
  }
  // Expects ten objects in all: 1 + 3 + 2 * 3.
  EXPECT_EQ(object, 1 + 3 + 2 * 3);
  const size_t start = pdf.find("startxref\n");
  // The number after "startxref\n", which is 10 characters, must be the offset of the xref table.
  EXPECT_EQ(std::stoul(pdf.substr(start + 10)), xref);
}

}  // namespace

#include "game_builder.h"

namespace {

// A game in debug mode played (not headless) on SDL's offscreen video: the debug window
// runs beside it, updated after every step, and the messages still reach standard output.
TEST(DebugMode, ADebugGameRunsWithItsWindow) {
  char tmpl[] = "/tmp/kvdebugXXXXXX";
  // mkdtemp fills in the XXXXXX part of tmpl and creates the directory.
  const std::string dir = mkdtemp(tmpl);
  kvtest::GameBuilder b;
  b.game.debug_mode = true;
  int32_t o = b.Object("obj_main");
  b.Code(o, 0, 0, "n = 0;");
  // Event 0 sets n once; event 3 counts steps and ends the game at the third.
  b.Code(o, 3, 0, "n += 1; show_debug_message('step ' + string(n)); if (n == 3) game_end();");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
  const std::string cmd = "cd " + dir + " && env DISPLAY=:99 SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=none timeout 60 " KVRUN_PATH
                          " --steps 10 game.kvgame >out.txt 2>err.txt";
  const int rc = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 0) << kvtest::Slurp(dir + "/err.txt");
  // Standard output must hold exactly the three step messages, with nothing from the debug window.
  EXPECT_EQ(kvtest::Slurp(dir + "/out.txt"), "step 1\nstep 2\nstep 3\n");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
