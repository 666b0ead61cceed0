// Typed text reaches the game as Windows-1252 characters; the clipboard keeps the game's
// 8-bit text when no desktop clipboard exists.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clipboard.h"
#include "platform/event_pump.h"

namespace {

class RecordingSink : public kv::platform::InputSink {
 public:
  std::string chars;
  void KeyDown(int32_t) override {}
  void KeyUp(int32_t) override {}
  void Character(uint8_t ch) override { chars.push_back(char(ch)); }
  void MouseDown(int32_t) override {}
  void MouseUp(int32_t) override {}
  void Wheel(bool) override {}
  void MouseMoved(int32_t, int32_t) override {}
  bool CloseButton() override { return true; }
};

TEST(TypedText, ArrivesAsWindows1252) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  RecordingSink sink;
  kv::platform::SetInputSink(&sink);
  struct Case {
    const char* utf8;
    std::string expected;
  } cases[] = {
      {"a", "a"},
      {"\xE2\x82\xAC", "\x80"},          // euro sign
      {"\xC3\xA9\xC3\x9F", "\xE9\xDF"},  // e acute, sharp s
      {"\xE2\x80\x9C", "\x93"},          // left double quotation mark
      {"\xE4\xB8\xAD", "?"},             // not in the code page
  };
  for (const Case& c : cases) {
    sink.chars.clear();
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, c.utf8, sizeof e.text.text - 1);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    kv::platform::PumpWindowEvents();
    EXPECT_EQ(sink.chars, c.expected) << c.utf8;
  }
  kv::platform::SetInputSink(nullptr);

  // The offscreen driver has no desktop clipboard: the text stays with the process, unchanged.
  EXPECT_FALSE(kv::platform::ClipboardHasText());
  kv::platform::SetClipboardText("caf\xE9 \x80");
  EXPECT_TRUE(kv::platform::ClipboardHasText());
  EXPECT_EQ(kv::platform::ClipboardText(), "caf\xE9 \x80");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
