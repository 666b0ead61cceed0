// Game information: the record's body, as the loader hands it over once it has checked
// the section's version and inflated its block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/stream.h"
#include "records.h"
#include "resources/game_info.h"

namespace {

using kv::CGameInfo;
using kv::CStream;

CGameInfo Sample() {
  CGameInfo g;
  g.background_colour = 0x123456;
  g.in_game_window = true;
  g.caption = "How to play";
  g.left = 40;
  g.top = -7;
  g.width = 1234;
  g.height = 99;
  g.border = false;
  g.sizeable = false;
  g.top_most = true;
  g.freeze = false;
  // The text contains a zero byte followed by more bytes. Subtracting 1 from sizeof drops only the
  // array's terminator, so the zero stays inside the string.
  static const char kText[] = "{\\rtf1 Jump with \\b space\\b0 .}\0tail";
  g.text.assign(kText, sizeof kText - 1);
  return g;
}

CStream Written(const CGameInfo& g) {
  CStream s;
  kvgame::WriteGameInfoRecord(s, g);
  s.SetPosition(0);
  return s;
}

TEST(GameInfoRecord, DefaultsBeforeReading) {
  const CGameInfo g;
  EXPECT_EQ(g.caption, "Game Information");
  EXPECT_EQ(g.width, 600);
  EXPECT_EQ(g.height, 400);
  EXPECT_TRUE(g.text.empty());
}

TEST(GameInfoRecord, RoundTripKeepsEveryField) {
  const CGameInfo src = Sample();
  CStream s = Written(src);
  CGameInfo got;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_EQ(got.background_colour, 0x123456);
  EXPECT_TRUE(got.in_game_window);
  EXPECT_EQ(got.caption, "How to play");
  EXPECT_EQ(got.left, 40);
  EXPECT_EQ(got.top, -7);
  EXPECT_EQ(got.width, 1234);
  EXPECT_EQ(got.height, 99);
  EXPECT_FALSE(got.border);
  EXPECT_FALSE(got.sizeable);
  EXPECT_TRUE(got.top_most);
  EXPECT_FALSE(got.freeze);
  // Comparing the whole string shows the reader does not stop at the embedded zero.
  EXPECT_EQ(got.text, src.text);  // every byte, the zero included
}

TEST(GameInfoRecord, ReadingStartsFromAnEmptyDocument) {
  CGameInfo g;
  // These stale values must be replaced by the defaults carried in the written empty record.
  g.text = "stale";
  g.width = 1;
  CStream s = Written(CGameInfo{});
  ASSERT_TRUE(g.Read(s));
  EXPECT_TRUE(g.text.empty());
  EXPECT_EQ(g.width, 600);
}

TEST(GameInfoRecord, EveryTruncationThrows) {
  const CStream full = Written(Sample());
  // Every prefix of the written record, the empty one included, must throw ReadError.
  for (size_t len = 0; len < full.Size(); ++len) {
    CStream s(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + len));
    CGameInfo got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << "length " << len;
  }
}

TEST(GameInfoRecord, DocumentLongerThanTheBodyThrows) {
  CStream s;
  // A hand-built body in the record's field order: the colour, the in-game flag, the caption, four
  // position integers, four flags, then the document's length and bytes.
  s.WriteInteger(0);
  s.WriteBoolean(false);
  s.WriteString("cut");
  for (int i = 0; i < 4; ++i) s.WriteInteger(0);
  for (int i = 0; i < 4; ++i) s.WriteBoolean(true);
  s.WriteInteger(1000);  // the document's length, with 3 bytes behind it
  s.Write("abc", 3);
  s.SetPosition(0);
  CGameInfo got;
  // The declared length runs past the three bytes present, so Read throws instead of returning a
  // partial document.
  EXPECT_THROW(got.Read(s), kv::ReadError);
}

}  // namespace
