// Desktop menu entries: the quoting of their command, and the icon a Windows executable
// lends them, read safely from damaged files too.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "base/bitmap.h"
#include "loader/desktop_entry.h"
#include "loader/exe_icon.h"
#include "platform/image_files.h"
#include "platform/image_formats.h"
#include "windows_exe.h"

namespace {

std::vector<uint8_t> Png(int size) {
  kv::TBitmap32 b(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) b.SetPixel(x, y, x < size / 2 ? 0xFFFF0000u : 0xFF0000FFu);
  char name[] = "/tmp/kviconXXXXXX";
  close(mkstemp(name));
  EXPECT_TRUE(kv::SavePng(b, name));
  std::ifstream in(name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(name);
  return bytes;
}

TEST(DesktopEntry, ExecArgumentsAreQuoted) {
  const std::pair<const char*, const char*> cases[] = {
      {"/games/plain", "\"/games/plain\""},
      {"/my games/a b", "\"/my games/a b\""},
      {"/g/$HOME`x`\"q\"\\", "\"/g/\\$HOME\\`x\\`\\\"q\\\"\\\\\""},
      {"/g/100%", "\"/g/100%%\""},
  };
  for (const auto& [arg, quoted] : cases) EXPECT_EQ(kv::QuoteExecArgument(arg), quoted) << arg;
  kv::DesktopEntryRequest r;
  r.runner = "/usr/bin/kvrun";
  r.game_file = "/g/a\\b/line\nbreak.kvgame";
  r.name = "two\nlines";
  const std::string text = kv::DesktopEntryText(r, "applications-games");
  // The value escapes double the backslashes the quoting made; no line break survives.
  EXPECT_NE(text.find("Exec=\"/usr/bin/kvrun\" \"/g/a\\\\\\\\b/line break.kvgame\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=two lines\n"), std::string::npos) << text;
}

TEST(DesktopEntry, AWindowsExecutableLendsItsIcon) {
  const std::vector<uint8_t> exe = kvtest::WindowsExecutableWithIcon(Png(24), 24);
  const std::vector<uint8_t> ico = kv::IconFromWindowsExecutable(exe);
  ASSERT_FALSE(ico.empty());
  kv::TBitmap32 icon;
  ASSERT_TRUE(kv::DecodeIco(ico.data(), ico.size(), &icon));
  EXPECT_EQ(icon.Width(), 24);
  EXPECT_EQ(icon.Height(), 24);
  EXPECT_EQ(icon.Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(icon.Pixel(23, 23), 0xFF0000FFu);

  // Cut short anywhere, or with any byte of the headers and the directories broken, the
  // file lends no icon (or an intact one) and nothing is read outside it.
  for (size_t n = 0; n < exe.size(); ++n) {
    std::vector<uint8_t> cut(exe.begin(), exe.begin() + long(n));
    EXPECT_TRUE(kv::IconFromWindowsExecutable(cut).empty()) << n;
  }
  for (size_t at = 0; at < 0x200 + 0x100; ++at) {
    for (uint8_t value : {uint8_t(0), uint8_t(0xFF), uint8_t(0x7F)}) {
      std::vector<uint8_t> broken = exe;
      broken[at] = value;
      const std::vector<uint8_t> got = kv::IconFromWindowsExecutable(broken);
      if (!got.empty()) {
        kv::TBitmap32 b;
        kv::DecodeIco(got.data(), got.size(), &b);
      }
    }
  }
  EXPECT_TRUE(kv::IconFromWindowsExecutable({'M', 'Z'}).empty());
  EXPECT_TRUE(kv::IconFromWindowsExecutable(std::vector<uint8_t>(4096, 0)).empty());
}

}  // namespace
