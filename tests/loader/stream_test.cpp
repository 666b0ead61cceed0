#include <gtest/gtest.h>

#include <random>

#include "encode.h"
#include "base/stream.h"

using kv::CStream;

namespace {

CStream Bytes(std::initializer_list<uint8_t> b) { return CStream(std::vector<uint8_t>(b)); }

TEST(Stream, PrimitivesRoundTrip) {
  CStream s;
  s.WriteInteger(-5);
  s.WriteInteger(2147483647);
  s.WriteBoolean(true);
  s.WriteReal(-1.25e300);
  s.WriteString(std::string("a\0\xff", 3));
  s.SetPosition(0);
  EXPECT_EQ(s.ReadInteger(), -5);
  EXPECT_EQ(s.ReadInteger(), 2147483647);
  EXPECT_TRUE(s.ReadBoolean());
  EXPECT_EQ(s.ReadReal(), -1.25e300);
  EXPECT_EQ(s.ReadString(), std::string("a\0\xff", 3));
  EXPECT_EQ(s.Remaining(), 0u);
}

TEST(Stream, LittleEndianLayout) {
  CStream s;
  s.WriteInteger(0x01020304);
  EXPECT_EQ(s.Bytes(), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(Stream, BooleanIsTrueOnlyAboveZero) {
  struct Case {
    int32_t stored;
    bool expected;
  } cases[] = {{2, true}, {1, true}, {0, false}, {-1, false}, {INT32_MIN, false}};
  for (auto c : cases) {
    CStream s;
    s.WriteInteger(c.stored);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadBoolean(), c.expected) << c.stored;
  }
}

TEST(Stream, EmptyOrNegativeStringConsumesOnlyItsLength) {
  for (int32_t n : {0, -1, -100000}) {
    CStream s;
    s.WriteInteger(n);
    s.WriteInteger(77);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadString(), "");
    EXPECT_EQ(s.Position(), 4u);
    EXPECT_EQ(s.ReadInteger(), 77);
  }
}

TEST(Stream, EmptyRawBlock) {
  CStream s;
  s.WriteInteger(0);
  s.SetPosition(0);
  auto b = s.ReadBlock();
  EXPECT_EQ(b->Size(), 0u);
  EXPECT_EQ(s.Position(), 4u);
}

TEST(Stream, ShortReadsThrow) {
  // Each reader needs more bytes than the stream has left.
  auto three = Bytes({1, 2, 3});
  EXPECT_THROW(three.ReadInteger(), kv::ReadError);
  auto seven = Bytes({1, 2, 3, 4, 5, 6, 7});
  EXPECT_THROW(seven.ReadReal(), kv::ReadError);
  CStream str;
  str.WriteInteger(10);
  str.Write("abc", 3);
  str.SetPosition(0);
  EXPECT_THROW(str.ReadString(), kv::ReadError);
  CStream huge;
  huge.WriteInteger(2000000000);  // a length far beyond the data fails at once
  huge.SetPosition(0);
  EXPECT_THROW(huge.ReadBlock(), kv::ReadError);
  huge.SetPosition(0);
  EXPECT_THROW(huge.ReadCompressedBlock(), kv::ReadError);
}

TEST(Stream, CompressedBlockRoundTripAndDamage) {
  std::vector<uint8_t> content(100000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 300);
  CStream s;
  kvgame::WriteCompressedBlock(s, content);
  s.SetPosition(0);
  auto out = s.ReadCompressedBlock();
  EXPECT_EQ(out->Bytes(), content);
  EXPECT_EQ(out->Position(), 0u);
  EXPECT_EQ(s.Remaining(), 0u);

  // A damaged stream and a cut-off stream both fail instead of hanging.
  CStream bad = s;
  bad.Data()[10] ^= 0xFF;
  bad.Data()[11] ^= 0x55;
  bad.SetPosition(0);
  EXPECT_THROW(bad.ReadCompressedBlock(), kv::ReadError);
  CStream cut;
  auto z = kvgame::Deflate(content.data(), content.size());
  cut.WriteInteger(int32_t(z.size() / 2));
  cut.Write(z.data(), z.size() / 2);
  cut.SetPosition(0);
  EXPECT_THROW(cut.ReadCompressedBlock(), kv::ReadError);
}

// One buffer used for block after block, as the loader's threads do: each result is
// exactly its block, whether the buffer was larger or smaller before; a damaged block or
// one beyond the limit fails and leaves the buffer empty.
TEST(Stream, InflatingIntoAReusedBuffer) {
  std::mt19937 rng(3);
  std::vector<uint8_t> buffer;
  for (size_t len : {100000, 10, 0, 3000000, 70000, 1}) {
    std::vector<uint8_t> content(len);
    for (auto& b : content) b = uint8_t(rng() % 7);  // compressible, not trivially so
    auto z = kvgame::Deflate(content.data(), content.size());
    kv::InflateInto(z.data(), z.size(), buffer);
    EXPECT_EQ(buffer, content) << len;
    EXPECT_EQ(kv::Inflate(z.data(), z.size()), content) << len;
  }
  std::vector<uint8_t> content(200000, 9);
  auto z = kvgame::Deflate(content.data(), content.size());
  EXPECT_THROW(kv::InflateInto(z.data(), z.size(), buffer, 100000), kv::ReadError);
  EXPECT_TRUE(buffer.empty());
  z[z.size() / 2] ^= 0xFF;
  z[z.size() / 2 + 1] ^= 0x5A;
  EXPECT_THROW(kv::InflateInto(z.data(), z.size() / 2, buffer), kv::ReadError);
  EXPECT_TRUE(buffer.empty());
}

TEST(Stream, HexForms) {
  auto s = Bytes({0x00, 0xAB, 0x10});
  EXPECT_EQ(kv::StreamToHex(s), "00AB10");
  EXPECT_EQ(kv::StreamToHex(CStream()), "");
  CStream t;
  kv::HexToStream("00ab1", t);
  EXPECT_EQ(t.Bytes(), (std::vector<uint8_t>{0x00, 0xAB}));
  EXPECT_EQ(t.Position(), 0u);
  // A bad pair fails, keeping what came before it.
  EXPECT_THROW(kv::HexToStream("01zz02", t), kv::ConvertError);
  EXPECT_EQ(t.Bytes(), (std::vector<uint8_t>{0x01}));
}

TEST(Scramble, RoundTripsAtEveryLength) {
  std::mt19937 rng(1);
  // Large blocks are decoded in two parts at once, and may take over the source's buffer.
  for (size_t len : {0, 1, 2, 255, 256, 257, 1000, 70000, 4194304, 9000001}) {
    std::vector<uint8_t> payload(len);
    for (auto& b : payload) b = uint8_t(rng());
    for (bool take : {false, true}) {
      CStream s;
      s.WriteInteger(99);  // something before the block: decoding starts at the position
      kvgame::ScrambleBlock(s, payload, uint32_t(len) + 3);
      s.WriteInteger(7);  // and something after it
      s.SetPosition(4);
      auto out = kv::UnscrambleBlock(s, take);
      EXPECT_EQ(out->Bytes(), payload) << len << " " << take;
      EXPECT_EQ(out->Position(), 0u);
      if (!take) EXPECT_EQ(s.ReadInteger(), 7);
    }
  }
}

TEST(Scramble, HandMadeBlockDecodesAsDefined) {
  // Identity table, no fillers: the first pass subtracts the predecessor and the
  // position; the second pass swaps b[i] with b[i - i] = b[0].
  CStream s;
  s.WriteInteger(0);
  s.WriteInteger(0);
  for (int k = 0; k < 256; ++k) {
    uint8_t b = uint8_t(k);
    s.Write(&b, 1);
  }
  s.WriteInteger(3);
  uint8_t data[3] = {10, 20, 40};
  s.Write(data, 3);
  s.SetPosition(0);
  auto out = kv::UnscrambleBlock(s);
  // First pass: b2 = 40-20-2 = 18, b1 = 20-10-1 = 9 -> 10 9 18.
  // Second pass: i=2 swaps b2,b0 -> 18 9 10; i=1 swaps b1,b0 -> 9 18 10; i=0 nothing.
  EXPECT_EQ(out->Bytes(), (std::vector<uint8_t>{9, 18, 10}));
}

TEST(Scramble, SingleByteIsUnchanged) {
  CStream s;
  kvgame::ScrambleBlock(s, {42}, 7);
  s.SetPosition(0);
  EXPECT_EQ(kv::UnscrambleBlock(s)->Bytes(), std::vector<uint8_t>{42});
}

TEST(SeedDecode, InvertsTheEncoderOverTheRange) {
  for (int32_t seed : {0, 1, 12345, 99999, -7, 2000000000}) {
    std::vector<uint8_t> orig(600);
    for (size_t i = 0; i < orig.size(); ++i) orig[i] = uint8_t(i);
    CStream s{std::vector<uint8_t>(orig)};
    kvgame::SeedEncode(s, seed, 5, 0);
    EXPECT_EQ(std::vector<uint8_t>(s.Bytes().begin(), s.Bytes().begin() + 5),
              std::vector<uint8_t>(orig.begin(), orig.begin() + 5));
    if (seed == 12345) {
      EXPECT_NE(s.Bytes(), orig);
    }
    kv::SeedDecode(s, seed, 5, 0);
    EXPECT_EQ(s.Bytes(), orig) << seed;
  }
}

TEST(SeedDecode, ZeroStaysZeroAndCountLimitsTheRange) {
  uint8_t t[256];
  kv::SeedTable(4321, t);
  EXPECT_EQ(t[0], 0);
  std::vector<uint8_t> orig(50, 0x33);
  CStream s{std::vector<uint8_t>(orig)};
  kv::SeedDecode(s, 4321, 10, 5);
  for (size_t i = 0; i < orig.size(); ++i)
    if (i < 10 || i >= 15) {
      EXPECT_EQ(s.Bytes()[i], 0x33) << i;
    }
}

}  // namespace
