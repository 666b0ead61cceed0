// Messages, questions, menus, dialogs, high scores and the error window in headless games:
// each window takes the next `answer` line of the scripted input, or closes as by Escape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "game_builder.h"
#include "dialogs/dialogs.h"

namespace {

using kvtest::GameBuilder;

enum { kCreate = 0, kStep = 3 };

kv::GameData CodeGame(const std::string& code, int32_t game_id = 4711) {
  GameBuilder b;
  b.game.game_id = game_id;
  int32_t o = b.Object("obj_main");
  b.Code(o, kStep, 0, code + "\ngame_end();");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  return std::move(b.game);
}

// Runs with a registry file of the test's own and the answers given.
kvtest::RunResult RunAnswered(const kv::GameData& g, const std::string& answers) {
  const std::string registry = std::string(KV_BINARY_DIR) + "/dialogs-test-registry.sqlite3";
  setenv("KV_REGISTRY", registry.c_str(), 1);
  kvtest::InputFile input(answers);
  kvtest::RunResult r = kvtest::RunGame(g, 5, input.Arg());
  unsetenv("KV_REGISTRY");
  return r;
}

std::string Show(const std::string& e) { return "show_debug_message(string(" + e + "));\n"; }

TEST(Dialogs, WindowsTakeTheScriptedAnswersInOrder) {
  const std::string code =
      Show("show_question('Continue?')") +                          // button 1: yes
      Show("show_question('Really?')") +                            // key n: No
      Show("show_message_ext('Pick', '&Red', '&Green', '&Blue')") +  // key g
      Show("show_message_ext('Pick', '', '', '')") +                // enter: no button shows
      Show("get_string('Your name?', 'nobody')") +
      Show("get_integer('How many?', 3.5)") +                       // letters: the default 4
      Show("get_integer('Hex?', 0)") +                              // $10 = 16
      Show("show_menu('a|-|b', -1)") +                              // item 1 is b
      Show("show_menu_pos(10, 10, 'x|y', 'none')") +                // no answer left: default
      Show("get_color(c_red)") +
      Show("get_open_filename('Text|*.txt', 'a.txt')") +
      Show("get_directory('/tmp')");
  const std::string answers =
      "1 answer button 1\n"
      "1 answer key n\n"
      "1 answer key g\n"
      "1 answer key enter\n"
      "1 answer text Alice\n"
      "1 answer text lots\n"
      "1 answer text $10\n"
      "1 answer menu 1\n";
  kvtest::RunResult r = RunAnswered(CodeGame(code), answers);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n0\n2\n0\nAlice\n4\n16\n1\nnone\n-1\n\n\n");
  // Every window's text is told on standard error with what closed it.
  EXPECT_NE(r.err.find("kvrun: message: Continue?"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no answer"), std::string::npos);
}

TEST(Dialogs, AnswersWaitForTheirStep) {
  GameBuilder b;
  int32_t o = b.Object("obj_main");
  b.Code(o, kCreate, 0, "t = 0;");
  b.Code(o, kStep, 0, "t += 1; if (t == 1 || t == 3) " + Show("string(t) + ' ' + string(show_question('Q'))") +
                          "if (t == 3) game_end();");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  kvtest::RunResult res = RunAnswered(b.game, "3 answer button 1\n");
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1 0\n3 1\n");
}

TEST(Dialogs, BadAnswerLinesAreRefusedBeforeTheGameStarts) {
  kvtest::RunResult r = RunAnswered(CodeGame(""), "1 answer sing a song\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
}

TEST(Dialogs, HighScoresAreKeptSortedAndScrambled) {
  const std::string registry = std::string(KV_BINARY_DIR) + "/dialogs-test-registry.sqlite3";
  std::filesystem::remove(registry);
  const std::string code =
      Show("highscore_name(1) + ' ' + string(highscore_value(1))") +
      "highscore_add('Ann', 50); highscore_add('Bob', 70); highscore_add('Cid', 50); highscore_add('Nil', 0);\n" +
      Show("highscore_name(1) + string(highscore_value(1)) + highscore_name(2) + string(highscore_value(2)) + highscore_name(3) + string(highscore_value(3)) + highscore_name(4)") +
      Show("string(highscore_value(0)) + highscore_name(11)") +
      "highscore_show(60);\n" +
      Show("highscore_name(2) + string(highscore_value(2)) + highscore_name(3)") +
      "score = 65; highscore_add_current();\n" +
      Show("highscore_name(2) + string(highscore_value(2))") +
      // Moving entries down writes the empty ranks below them too: rank 10 now holds the
      // nobody name as it was.
      Show("highscore_name(10)") +
      "highscore_clear();\n" + Show("highscore_name(1) + string(highscore_value(1))");
  kvtest::RunResult r = RunAnswered(CodeGame(code, 99), "1 answer text Dee\n1 answer text Eve\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "<nobody> 0\n"
            "Bob70Ann50Cid50<nobody>\n"
            "0<nobody>\n"
            "Dee60Ann\n"
            "Eve65\n"
            "<nobody>\n"
            "<nobody>0\n");
  // Another game has a table of its own; its empty ranks show the nobody name of the moment.
  kvtest::RunResult other = RunAnswered(
      CodeGame(Show("highscore_value(1)") + "highscore_set_strings('Best', '---', 'bye');\n" + Show("highscore_name(1)"), 100), "");
  EXPECT_EQ(other.out, "0\n---\n");
  // A damaged value reads as an empty rank, and the next change writes the table whole.
  kvtest::RunResult damaged = RunAnswered(
      CodeGame("registry_write_string_ext('\\Software\\Korvane\\Scores\\101', 'Rank1', 'not ours');\n" +
               Show("highscore_name(1) + string(highscore_value(1))") + "highscore_add('Fay', 5);\n" +
               Show("highscore_name(1) + string(highscore_value(1)) + highscore_name(2)"), 101),
      "");
  EXPECT_EQ(damaged.out, "<nobody>0\nFay5<nobody>\n") << damaged.err;
}

TEST(Dialogs, TheErrorWindowIgnoresHeadlessUnlessAnsweredAbort) {
  const std::string code = "show_error('first', false);\n" + Show("'after first'") +
                           "show_error('second', false);\n" + Show("'after second'");
  kvtest::RunResult r = RunAnswered(CodeGame(code), "1 answer ignore\n1 answer abort\n");
  EXPECT_EQ(r.status, 1) << "aborted: a fatal end";
  // The code of the action runs to its end; the game ends after it.
  EXPECT_EQ(r.out, "after first\nafter second\n");
  EXPECT_NE(r.err.find("second"), std::string::npos);
}

TEST(Dialogs, KeysChooseButtonsAsTheWindowDoes) {
  const std::string caps[3] = {"&Yes", "", "&No"};
  EXPECT_EQ(kv::dialogs::ButtonForKey(caps, false, 'y', false), 1);
  EXPECT_EQ(kv::dialogs::ButtonForKey(caps, false, 'N', false), 3);
  EXPECT_EQ(kv::dialogs::ButtonForKey(caps, false, 27, false), 0);
  EXPECT_EQ(kv::dialogs::ButtonForKey(caps, false, 13, false), 1);
  EXPECT_EQ(kv::dialogs::ButtonForKey(caps, true, 'y', false), -1) << "typing goes to the edit line";
  EXPECT_EQ(kv::dialogs::ButtonForKey(caps, true, 'Y', true), 1) << "Ctrl+Y still answers";
  const std::string none[3] = {"", "", ""};
  EXPECT_EQ(kv::dialogs::ButtonForKey(none, false, 13, false), -1) << "Enter with no button does nothing";
}

}  // namespace

#include "base/bitmap.h"
#include "platform/image_files.h"
#include "platform/forms/dialog_forms.h"
#include "platform/message_box.h"
#include "../games/screenshots.h"

namespace {

// The message window drawn into SDL's offscreen video driver: its default look, and a
// look of the game's own (a background, button pictures, colours).
TEST(MessageWindowLook, DefaultAndCustomPictures) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  kv::platform::SetHeadless(false);
  kv::dialogs::MakeDefaultPictures();
  const std::string out = std::string(KV_BINARY_DIR) + "/dialogs-test-output";
  const std::string golden = std::string(KV_TEST_DATA_DIR) + "/golden";
  auto picture = [](const kv::TBitmap32& b) {
    return kv::platform::FormPicture{b.Width(), b.Height(), b.Pixels()};
  };
  kv::platform::MessageFormRequest req;
  req.require_display = false;
  req.text = "Do you want to save the game before you quit?\rYour progress is kept.";
  req.captions[0] = "&Yes";
  req.captions[2] = "&No";
  req.background = picture(kv::dialogs::BackgroundPicture());
  for (int i = 0; i < 3; ++i) req.buttons[i] = picture(kv::dialogs::ButtonPictures()[i]);
  req.text_font.name = req.button_font.name = "sans-serif";
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  kv::platform::ShowMessageForm(req, &pixels, &w, &h);
  if (pixels.empty()) GTEST_SKIP() << "no offscreen OpenGL here";
  kv::TBitmap32 shot(w, h);
  std::copy(pixels.begin(), pixels.end(), shot.Pixels());
  EXPECT_EQ(w, 348);
  EXPECT_TRUE(kvtest::MatchesGolden(shot, golden, out, "message_default", 6));

  // A plain orange background of 300 x 100, green buttons, dark text and an edit line.
  kv::TBitmap32 bg(300, 100), button(60, 20);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 300; ++x) bg.SetPixel(x, y, 0xFFFFA040u);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) button.SetPixel(x, y, 0xFF208020u);
  req.background = picture(bg);
  for (int i = 0; i < 3; ++i) req.buttons[i] = picture(button);
  req.text = "Name?";
  req.captions[0] = req.captions[2] = "";
  req.captions[1] = "OK";
  req.edit = true;
  req.edit_text = "player";
  req.text_font.colour = 0x000000;
  kv::platform::ShowMessageForm(req, &pixels, &w, &h);
  kv::TBitmap32 custom(w, h);
  std::copy(pixels.begin(), pixels.end(), custom.Pixels());
  EXPECT_EQ(w, 300);
  EXPECT_EQ(custom.Pixel(5, 5) & 0xFFFFFFu, 0xFFA040u);
  EXPECT_TRUE(kvtest::MatchesGolden(custom, golden, out, "message_custom", 6));
  kv::platform::SetHeadless(true);
}

}  // namespace

namespace {

kv::TBitmap32 ToBitmap(const kv::platform::FormCapture& c) {
  kv::TBitmap32 b(c.width, c.height);
  if (!c.pixels.empty()) std::copy(c.pixels.begin(), c.pixels.end(), b.Pixels());
  return b;
}

// The menu, the error window and the high-score table, drawn once into SDL's offscreen
// video driver.
TEST(OtherWindowsLook, MenuErrorsAndScores) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  kv::platform::SetHeadless(false);
  const std::string out = std::string(KV_BINARY_DIR) + "/dialogs-test-output";
  const std::string golden = std::string(KV_TEST_DATA_DIR) + "/golden";
  kv::platform::FormCapture menu;
  kv::platform::ShowMenuForm({"New game", "Load game", "-", "Quit"}, false, 10, 10, &menu);
  if (menu.pixels.empty()) GTEST_SKIP() << "no offscreen OpenGL here";
  EXPECT_TRUE(kvtest::MatchesGolden(ToBitmap(menu), golden, out, "menu", 6));

  kv::platform::FormCapture errors;
  kv::platform::ShowErrorForm("ERROR in\raction number 1\rof Create Event\rfor object obj_main:\r\rUnknown variable speedx", false, &errors);
  EXPECT_TRUE(kvtest::MatchesGolden(ToBitmap(errors), golden, out, "errors", 6));

  kv::platform::ScoreFormRequest scores;
  scores.caption = "Top Ten Players";
  scores.escape_text = "press <Escape> to close";
  scores.font_name = "serif";
  for (int i = 0; i < 10; ++i) scores.rows.push_back({i < 3 ? std::string(1, char('A' + i)) + "nna" : "<nobody>", i < 3 ? 300 - 100 * i : 0});
  scores.new_rank = 1;
  kv::platform::FormCapture plain;
  kv::platform::ShowScoreForm(scores, &plain);
  EXPECT_TRUE(kvtest::MatchesGolden(ToBitmap(plain), golden, out, "scores_default", 6));
  // With a background picture of the game's own: blue stripes.
  kv::TBitmap32 stripes(36, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 36; ++x) stripes.SetPixel(x, y, (y / 4) % 2 ? 0xFF203060u : 0xFF304880u);
  scores.background = {stripes.Width(), stripes.Height(), stripes.Pixels()};
  scores.other_colour = 0xFFFFFF;
  kv::platform::FormCapture custom;
  kv::platform::ShowScoreForm(scores, &custom);
  EXPECT_TRUE(kvtest::MatchesGolden(ToBitmap(custom), golden, out, "scores_custom", 6));
  kv::platform::SetHeadless(true);
}

}  // namespace
