/*
 * Checks that a script's text survives kvgame::WriteScriptRecord and CScript::Read unchanged. It
 * also checks that Read returns false for a version it does not accept and that any cut-short
 * record throws kv::ReadError.
 */
#include "resources/script.h"

#include <gtest/gtest.h>

#include "base/stream.h"
#include "records.h"

namespace {

TEST(ScriptRecord, RoundTripKeepsTheTextByteForByte) {
  kv::CScript sc;
  // The text holds a CR LF, bytes above 127 and an embedded NUL. Subtracting 1 from sizeof drops
  // only the literal's terminator, so the NUL and the bytes after it are kept.
  static const char kText[] = "x = 1;\r\n// \xE9t\xE9\0 after nul";
  sc.source_text = std::string(kText, sizeof kText - 1);
  kv::CStream s;
  kvgame::WriteScriptRecord(s, sc);
  s.SetPosition(0);
  kv::CScript r;
  ASSERT_TRUE(r.Read(s));
  EXPECT_EQ(r.source_text, sc.source_text);
  EXPECT_EQ(s.Position(), s.Size());
}

TEST(ScriptRecord, WrongVersionFails) {
  kv::CStream s;
  s.WriteInteger(700);
  s.WriteString("a");
  s.SetPosition(0);
  kv::CScript r;
  EXPECT_FALSE(r.Read(s));
}

TEST(ScriptRecord, EveryTruncationIsAReadError) {
  kv::CScript sc;
  sc.source_text = "return 1;";
  kv::CStream w;
  kvgame::WriteScriptRecord(w, sc);
  for (size_t n = 0; n < w.Size(); ++n) {
    kv::CStream s(std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().begin() + n));
    kv::CScript r;
    EXPECT_THROW(r.Read(s), kv::ReadError) << "length " << n;
  }
}

}  // namespace
