/*
 * End-to-end tests of keyboard, mouse and typed-text input. Each test builds a small game with
 * GameBuilder, writes a scripted input file through InputFile, runs it with RunGame for a set
 * number of steps, and compares the debug messages on standard output. Each input line gives the
 * step it is delivered before, then a command. KeyLogger builds the shared logging object. Its
 * step code clears the log in step number 1, lets the keyboard events append to it, adds the check
 * functions in step number 0 and prints in step number 2, which is the order the expected lines
 * show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "game_builder.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

// Event kinds passed as GameBuilder::Code's second argument; the third argument is the event
// number within that kind.
enum { kCreate = 0, kStep = 3, kKeyboard = 5, kMouse = 6, kOther = 7, kKeyPress = 9, kKeyRelease = 10 };

using kvtest::InputFile;

// One object that logs, per step, the keyboard events of one key and of "no key" /
// "any key", then the key's state as the functions see it.
GameBuilder KeyLogger(int key) {
  GameBuilder b;
  const std::string k = std::to_string(key);
  // Tests that extend the logger pass object 0, so they rely on this being the builder's first
  // object.
  int o = b.Object("obj_log");
  b.Code(o, kCreate, 0, "global.s = 0; global.log = \"\";");
  // The expected output shows this running before the step's keyboard events, so each line holds
  // only that step's events.
  b.Code(o, kStep, 1, "global.s += 1; global.log = \"\";");
  const std::pair<int, const char*> kinds[] = {{kKeyboard, "k"}, {kKeyPress, "p"}, {kKeyRelease, "r"}};
  // Numbers 0 and 1 are the no-key and any-key events: "k0" appears while nothing is held, and
  // "k37 k1" while left is.
  for (const auto& [kind, tag] : kinds)
    for (int n : {key, 0, 1})
      b.Code(o, kind, n, std::string("global.log += \"") + tag + std::to_string(n) + " \";");
  // Appends "c" and three 0/1 digits (held, pressed, released); for example, "c110" is the step
  // the key goes down.
  b.Code(o, kStep, 0,
         "global.log += \"c\" + string(keyboard_check(" + k + ")) + string(keyboard_check_pressed(" + k +
             ")) + string(keyboard_check_released(" + k + "));");
  b.Code(o, kStep, 2, "show_debug_message(string(global.s) + \": \" + global.log);");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  return b;
}

// "left" and "vk_left" both name key 37. It goes down before step 2 and up before step 4, so step
// 3 shows only the held event, and step 4 shows "k0" because nothing is held by then.
TEST(InputGames, HeldKeyPressesOnceFiresEveryStepAndReleasesOnce) {
  GameBuilder b = KeyLogger(37);
  InputFile in("2 down left\n4 up vk_left\n");
  auto res = RunGame(b.game, 5, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "1: k0 p0 r0 c000\n"
            "2: k37 k1 p37 p1 r0 c110\n"
            "3: k37 k1 p0 r0 c100\n"
            "4: k0 p0 r37 r1 c001\n"
            "5: k0 p0 r0 c000\n");
}

TEST(InputGames, KeyMapSendsTheArrowToAnotherKeyButNotTheDirectView) {
  GameBuilder b = KeyLogger(65);
  // With the map, the arrow's events and checks arrive as key 65, as the expected "k65 p65 c110"
  // shows.
  b.Code(0, kCreate, 0, "keyboard_set_map(37, 65);");
  // " d10": the direct check still sees the physical key 37 held, while keyboard_check(37) is 0.
  b.Code(0, kStep, 0, "global.log += \" d\" + string(keyboard_check_direct(37)) + string(keyboard_check(37));");
  InputFile in("1 down left\n");
  auto res = RunGame(b.game, 1, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1: k65 k1 p65 p1 r0 c110 d10\n");
}

TEST(InputGames, EscapeEndsTheGameWhenEnabled) {
  GameBuilder b = KeyLogger(27);
  InputFile in("3 press escape\n");
  // Ten steps are asked for, but escape pressed before step 3 ends the run before that step, and
  // the status is still 0.
  auto res = RunGame(b.game, 10, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1: k0 p0 r0 c000\n2: k0 p0 r0 c000\n");

  b.game.settings.esc_ends_game = false;
  // "press" delivers down and up before the same step, so step 3 has press, release and held
  // events, yet keyboard_check reads 0 ("c011").
  res = RunGame(b.game, 3, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1: k0 p0 r0 c000\n2: k0 p0 r0 c000\n3: k27 k1 p27 p1 r27 r1 c011\n");
}

TEST(InputGames, CloseButtonActsAsHeldEscapeOrFiresItsEvent) {
  GameBuilder b = KeyLogger(27);
  b.game.settings.esc_ends_game = false;
  // Kind kOther, number 30: the event that the second run expects on the close button.
  b.Code(0, kOther, 30, "show_debug_message(\"close\");");
  InputFile in("2 close\n");
  auto res = RunGame(b.game, 3, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  // Escape is held, but was never pressed.
  EXPECT_EQ(res.out, "1: k0 p0 r0 c000\n2: k27 k1 p0 r0 c100\n3: k27 k1 p0 r0 c100\n");

  b.game.settings.close_as_esc = false;
  res = RunGame(b.game, 3, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  // The event runs when the close button is handled, before step 2; the game goes on.
  EXPECT_EQ(res.out, "1: k0 p0 r0 c000\nclose\n2: k0 p0 r0 c000\n3: k0 p0 r0 c000\n");
}

TEST(InputGames, MouseAndTypedText) {
  GameBuilder b;
  int o = b.Object("obj_mouse");
  b.Code(o, kCreate, 0, "global.log = \"\";");
  b.Code(o, kStep, 1, "global.log = \"\";");
  // Only these mouse event numbers log; the expected lines show which of them fire in each step.
  for (int n : {12, 13, 50, 51, 53, 54, 56, 60, 61})
    b.Code(o, kMouse, n, "global.log += \"m" + std::to_string(n) + " \";");
  // After the position comes "b" with mouse_button, then left held, any pressed and wheel up as
  // digits; for example, "b1110" in step 1.
  b.Code(o, kStep, 0,
         "global.log += string(mouse_x) + \",\" + string(mouse_y) + \" b\" + string(mouse_button)"
         " + string(mouse_check_button(mb_left)) + string(mouse_check_button_pressed(mb_any))"
         " + string(mouse_wheel_up()) + \" '\" + keyboard_string + \"'\";");
  b.Code(o, kStep, 2, "show_debug_message(global.log); if (mouse_check_button(mb_right)) io_clear();");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  InputFile in(
      "1 mouse 10 20\n1 mousedown left\n1 type ab\n"
      "2 mousedown right\n2 wheel up\n"
      "3 mouseup left\n");
  auto res = RunGame(b.game, 3, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "m50 m12 m53 10,20 b1110 'ab'\n"
            // right pressed while left held; io_clear at its end empties everything
            "m50 m51 m12 m54 m60 10,20 b2111 'ab'\n"
            // the left goes up after the clear: a release without a held button
            "m13 m56 10,20 b0000 ''\n");
}

TEST(InputGames, TypedTextArrivesAsWindows1252) {
  GameBuilder b;
  int o = b.Object("obj_typist");
  // Each step prints the character codes of keyboard_string and then empties it, so each line
  // holds only that step's typing.
  b.Code(o, kStep, 2,
         "var i, s; s = \"\"; for (i = 1; i <= string_length(keyboard_string); i += 1)"
         " s += string(ord(string_char_at(keyboard_string, i))) + \" \"; show_debug_message(s);"
         "keyboard_string = \"\";");
  int r = b.Room("room0");
  b.Place(r, o, 0, 0);
  // The euro sign, e acute and a left quotation mark in UTF-8, a character the code page
  // lacks, and a byte that is no UTF-8 at all.
  InputFile in("1 type a\xE2\x82\xAC\xC3\xA9\xE2\x80\x9C\n2 type \xE4\xB8\xAD\n3 type \xE9\n");
  auto res = RunGame(b.game, 3, in.Arg());
  EXPECT_EQ(res.status, 0) << res.err;
  // The character the code page lacks arrives as code 63, and the lone byte arrives as 233.
  EXPECT_EQ(res.out, "97 128 233 147 \n63 \n233 \n");
}

TEST(InputGames, BadInputFileEndsTheRunWithAMessage) {
  GameBuilder b = KeyLogger(37);
  // A file that cannot be read ends the run with status 1.
  auto res = RunGame(b.game, 2, "--input /nonexistent/input.txt");
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("cannot read the input file /nonexistent/input.txt"), std::string::npos) << res.err;
  InputFile bad("1 down left\n2 hop\n");
  res = RunGame(b.game, 2, bad.Arg());
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(res.err.find("line 2: unknown command 'hop'"), std::string::npos) << res.err;
  EXPECT_EQ(res.out, "");
}

}  // namespace
