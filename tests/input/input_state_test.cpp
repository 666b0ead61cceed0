/*
 * Unit tests of the global input state. Raw events go in through the Input* functions, the check
 * functions read them back, and KeyboardEvents and MouseEvents report the (kind, number) events a
 * step would fire through a callback. ClearStepInput ends a step, dropping the pressed and
 * released marks while held keys stay held. Because both the state and the record are global, the
 * fixture resets them before each test. The ScriptedInput tests parse input-file text and deliver
 * it one step at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/builtin_variables.h"
#include "runtime/input.h"
#include "runtime/runtime_state.h"

namespace {

using kv::Input;

// (event kind, event number) pairs, in the order the dispatch functions report them.
std::vector<std::pair<int, int>> g_dispatched;
void Record(int32_t kind, int32_t number) { g_dispatched.emplace_back(kind, number); }

class InputState : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::ResetInput();
    g_dispatched.clear();
  }
};

TEST_F(InputState, NoKeyAndAnyKeyQueries) {
  // Number 0 means no key and number 1 means any key; with nothing held, only 0 is true.
  EXPECT_TRUE(kv::KeyCheck(0));
  EXPECT_FALSE(kv::KeyCheck(1));
  kv::InputKeyDown(160);  // beyond the event lists, still part of the state
  EXPECT_FALSE(kv::KeyCheck(0));
  EXPECT_TRUE(kv::KeyCheck(1));
  EXPECT_TRUE(kv::KeyCheck(160));
  // Codes outside 0..255 are never held.
  EXPECT_FALSE(kv::KeyCheck(256));
  EXPECT_FALSE(kv::KeyCheck(-1));
}

TEST_F(InputState, AutoRepeatPressesOnceAndReleaseClearsHeldKey) {
  kv::InputKeyDown(37);
  kv::ClearStepInput();
  // A second down without an up sets no new pressed mark.
  kv::InputKeyDown(37);  // auto-repeat
  EXPECT_FALSE(kv::KeyCheckPressed(37));
  EXPECT_TRUE(kv::KeyCheck(37));
  EXPECT_EQ(Input().keyboard_key, 37);
  kv::InputKeyDown(38);
  // keyboard_key follows the last key to go down, so releasing 37 while 38 is the latest leaves 38
  // in place.
  kv::InputKeyUp(37);  // another key is the held one: it stays
  EXPECT_EQ(Input().keyboard_key, 38);
  kv::InputKeyUp(38);
  EXPECT_EQ(Input().keyboard_key, 0);
  // Once all keys are up, keyboard_key returns to 0 while keyboard_lastkey keeps 38.
  EXPECT_EQ(Input().keyboard_lastkey, 38);
  // Still true because no ClearStepInput has run since 37 went up.
  EXPECT_TRUE(kv::KeyCheckReleased(37));
}

TEST_F(InputState, KeyEventsOfAStep) {
  kv::InputKeyDown(37);
  kv::InputKeyDown(200);  // held, but has no event list
  kv::InputKeyDown(65);
  kv::InputKeyUp(65);  // down and up within one step
  kv::KeyboardEvents(&Record);
  // All held events (kind 5) come first, then presses (9), then releases (10). Each group lists
  // keys in ascending order and ends with number 1. Key 65 counts as held for this step even
  // though it went up, and key 200 fires nothing.
  const std::vector<std::pair<int, int>> want = {
      {5, 37}, {5, 65}, {5, 1}, {9, 37}, {9, 65}, {9, 1}, {10, 65}, {10, 1}};
  EXPECT_EQ(g_dispatched, want);
  kv::ClearStepInput();
  kv::InputKeyUp(37);
  kv::InputKeyUp(200);
  g_dispatched.clear();
  kv::KeyboardEvents(&Record);
  // With nothing held, the held and press groups give number 0, while the release group lists 37
  // and then 1.
  const std::vector<std::pair<int, int>> want2 = {{5, 0}, {9, 0}, {10, 37}, {10, 1}};
  EXPECT_EQ(g_dispatched, want2);
}

TEST_F(InputState, TypedTextKeepsTheLast1024BeforeEachCharacter) {
  for (int i = 0; i < 1100; ++i) kv::InputCharacter(uint8_t('a' + i % 26));
  // The text is cut to its last 1024 characters before each new character is added, so 1100
  // characters leave 1024 + 1 = 1025.
  EXPECT_EQ(Input().keyboard_string.size(), 1025u);
  kv::InputCharacter(8);
  EXPECT_EQ(Input().keyboard_string.size(), 1023u);  // cut to 1024, then one removed
  Input().keyboard_string.clear();
  // Backspace on empty text leaves it empty but still sets keyboard_lastchar.
  kv::InputCharacter(8);
  EXPECT_EQ(Input().keyboard_string, "");
  EXPECT_EQ(Input().keyboard_lastchar, std::string(1, '\b'));
  kv::InputCharacter(13);  // other control characters are not text
  EXPECT_EQ(Input().keyboard_string, "");
  kv::InputCharacter('x');
  EXPECT_EQ(Input().keyboard_string, "x");
}

TEST_F(InputState, MouseButtons) {
  kv::InputMouseDown(1);
  kv::InputMouseDown(2);
  kv::InputMouseUp(2);  // the right goes up while the left is held
  // Any release clears mouse_button, even while the left button is still held.
  EXPECT_EQ(Input().mouse_button, 0);
  EXPECT_EQ(Input().mouse_lastbutton, 2);
  EXPECT_TRUE(kv::MouseCheck(1));
  // -1 asks about any button and 0 about none; because the left is held, 0 is false.
  EXPECT_TRUE(kv::MouseCheck(-1));
  EXPECT_FALSE(kv::MouseCheck(0));
  EXPECT_FALSE(kv::MouseCheck(2));
  EXPECT_FALSE(kv::MouseCheck(4));
  kv::InputMouseDown(7);  // not a button
  // Button 7 is ignored: the last button stays 2.
  EXPECT_EQ(Input().mouse_lastbutton, 2);
}

TEST_F(InputState, MouseEventsFireGlobalPressOncePerButton) {
  kv::InputMouseDown(1);
  kv::InputMouseDown(3);
  kv::InputWheel(false);
  kv::MouseEvents(&Record);
  // Number 12 appears once for each of the two held buttons, as the test name expects.
  const std::vector<std::pair<int, int>> want = {{6, 50}, {6, 52}, {6, 12}, {6, 53},
                                                 {6, 12}, {6, 55}, {6, 61}};
  EXPECT_EQ(g_dispatched, want);
}

TEST_F(InputState, ClearAllInputKeepsKeyMapFreeState) {
  kv::InputKeyDown(37);
  kv::InputCharacter('a');
  kv::InputMouseDown(1);
  kv::InputWheel(true);
  kv::ClearAllInput();
  EXPECT_TRUE(kv::KeyCheck(0));
  EXPECT_FALSE(kv::KeyCheckPressed(1));
  EXPECT_FALSE(kv::MouseCheck(-1));
  EXPECT_EQ(Input().keyboard_string, "");
  // keyboard_lastkey and mouse_lastbutton are cleared as well, not only the held state.
  EXPECT_EQ(Input().keyboard_lastkey, 0);
  EXPECT_EQ(Input().mouse_lastbutton, 0);
  g_dispatched.clear();
  kv::MouseEvents(&Record);
  EXPECT_TRUE(g_dispatched.empty());  // no wheel events, and no room for point events
}

TEST(ScriptedInputParse, RejectsBadLinesNamingThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"0 down left", "line 1: a step number"},
      {"x down left", "line 1: a step number"},
      {"# fine\n2 down nosuchkey", "line 2: unknown key 'nosuchkey'"},
      {"1 down 256", "line 1: unknown key '256'"},
      {"1 jump", "line 1: unknown command 'jump'"},
      {"1", "line 1: nothing to do"},
      {"1 mousedown 4", "line 1: unknown mouse button '4'"},
      {"1 wheel sideways", "line 1: wheel needs up or down"},
      {"1 mouse 10", "line 1: mouse needs X and Y"},
      {"1 down left right", "line 1: unexpected 'right'"},
      {"1 type", "line 1: type needs"},
      {"1 char 300", "line 1: char needs a code"},
  };
  for (const auto& [text, message] : cases) {
    kv::ScriptedInput s;
    std::string error;
    EXPECT_FALSE(s.Parse(text, error)) << text;
    // rfind(message, 0) == 0 checks that the error begins with the expected text, and each case
    // uses a fresh parser.
    EXPECT_EQ(error.rfind(message, 0), 0u) << text << " gave: " << error;
  }
}

TEST(ScriptedInputParse, DeliversThroughTheHandlers) {
  kv::ResetInput();
  kv::ScriptedInput s;
  std::string error;
  // Blank lines, '#' comments and CRLF endings are skipped. Commands and key names ignore case,
  // and lines may come out of step order.
  ASSERT_TRUE(s.Parse("\n# comment\r\n2 DOWN vk_Left\n1 type hi there\n1 char 8\n2 mouse 5 6\n"
                      "2 click right\n3 press F1\n",
                      error))
      << error;
  s.DeliverBefore(1);
  // Step 1 types "hi there", then char 8 removes the last letter.
  EXPECT_EQ(Input().keyboard_string, "hi ther");
  EXPECT_TRUE(kv::KeyCheck(0));
  s.DeliverBefore(2);
  EXPECT_TRUE(kv::KeyCheck(37));
  EXPECT_EQ(Input().mouse_x, 5);
  EXPECT_EQ(Input().mouse_y, 6);
  // A click delivers down and up, so the right button is the last button but not held.
  EXPECT_EQ(Input().mouse_lastbutton, 2);
  EXPECT_FALSE(kv::MouseCheck(2));
  s.DeliverBefore(3);
  EXPECT_TRUE(kv::KeyCheckPressed(112));
  // "press" leaves both marks set within the step, but the key is not held.
  EXPECT_TRUE(kv::KeyCheckReleased(112));
  EXPECT_FALSE(kv::KeyCheck(112));
}

}  // namespace
