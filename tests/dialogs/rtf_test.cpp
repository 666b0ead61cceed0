// The game information's documents: rich text read into paragraphs and runs, and drawn.
#include <gtest/gtest.h>

#include "base/bitmap.h"
#include "dialogs/rtf.h"
#include "platform/message_box.h"
#include "../games/screenshots.h"

namespace {

using kv::dialogs::ReadDocument;

const char kDocument[] =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman Times New Roman;}}"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
    "{\\*\\generator Some Writer 1.0;}\\viewkind4\\uc1"
    "\\pard\\qc\\f0\\fs32\\b Space Rescue\\b0\\par"
    "\\pard\\fs20 Move with the \\i arrow keys\\i0 , fire with \\cf1 space\\cf0 .\\par"
    "\\f1 Caf\\'e9 \\u8364? 5\\tab end \\{braces\\}\\par"
    "\\qr\\ul right\\ulnone\\par}";

TEST(RichText, ParagraphsRunsAndTheirLooks) {
  const kv::platform::RichDocument d = ReadDocument(kDocument);
  ASSERT_EQ(d.paragraphs.size(), 4u);
  const auto& title = d.paragraphs[0];
  // \qc gives alignment 1. The expected \fs32 size reaches the run as 16 points.
  EXPECT_EQ(title.align, 1);
  ASSERT_EQ(title.runs.size(), 1u);
  EXPECT_EQ(title.runs[0].text, "Space Rescue");
  EXPECT_TRUE(title.runs[0].bold);
  EXPECT_EQ(title.runs[0].points, 16);
  EXPECT_EQ(title.runs[0].font, "Arial");
  const auto& help = d.paragraphs[1];
  EXPECT_EQ(help.align, 0) << "\\pard starts a plain paragraph";
  std::string text;
  // Each \i and \cf change splits the paragraph into separate runs, so the text is checked joined.
  for (const auto& r : help.runs) text += r.text;
  // The space after a control word such as \i0 only ends the word and is not text, so "keys\i0 ,"
  // reads as "keys,".
  EXPECT_EQ(text, "Move with the arrow keys, fire with space.");
  bool italic = false, red = false;
  for (const auto& r : help.runs) {
    // Both checks need one run holding exactly the styled words, so they also test where runs
    // begin and end.
    italic |= r.italic && r.text == "arrow keys";
    red |= r.colour == 0xFF0000 && r.text == "space";
  }
  EXPECT_TRUE(italic);
  EXPECT_TRUE(red);
  const auto& third = d.paragraphs[2];
  ASSERT_FALSE(third.runs.empty());
  EXPECT_EQ(third.runs[0].font, "Times New Roman");
  EXPECT_EQ(third.runs[0].text, "Caf\xc3\xa9 \xe2\x82\xac 5\tend {braces}") << "escapes, Unicode with its stand-in skipped";
  EXPECT_EQ(d.paragraphs[3].align, 2);
  EXPECT_TRUE(d.paragraphs[3].runs[0].underline);
}

TEST(RichText, PlainTextAndDamagedDocuments) {
  // Input without an RTF header is read as plain text, one paragraph per CRLF-separated line.
  const kv::platform::RichDocument plain = ReadDocument("line one\r\nline two");
  ASSERT_EQ(plain.paragraphs.size(), 2u);
  EXPECT_EQ(plain.paragraphs[1].runs[0].text, "line two");
  // Cut short anywhere: read without harm.
  const std::string doc = kDocument;
  // Every seventh prefix is read, starting with the empty string at cut 0.
  for (size_t cut = 0; cut < doc.size(); cut += 7) ReadDocument(doc.substr(0, cut));
  // Each of these ends inside a control word or escape, or has unbalanced braces and a font size
  // far past int range.
  ReadDocument("{\\rtf1 \\u");
  ReadDocument("{\\rtf1 \\'");
  ReadDocument("{\\rtf1 }}}}{{{{\\fs999999999999 x");
}

TEST(RichText, TheInformationWindowDrawsTheDocument) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  kv::platform::SetHeadless(false);
  kv::platform::InfoFormRequest req;
  req.document = ReadDocument(kDocument);
  req.width = 360;
  req.height = 160;
  req.background = 0xFFFFE0;
  kv::platform::FormCapture shot;
  kv::platform::ShowInfoForm(req, &shot);
  // Headless mode is restored before the skip or any assertion can leave the test early.
  kv::platform::SetHeadless(true);
  if (shot.pixels.empty()) GTEST_SKIP() << "no offscreen OpenGL here";
  kv::TBitmap32 b(shot.width, shot.height);
  std::copy(shot.pixels.begin(), shot.pixels.end(), b.Pixels());
  // The capture is compared with the golden picture "information", allowing a tolerance of 6.
  EXPECT_TRUE(kvtest::MatchesGolden(b, std::string(KV_TEST_DATA_DIR) + "/golden",
                                    std::string(KV_BINARY_DIR) + "/dialogs-test-output", "information", 6));
}

}  // namespace
