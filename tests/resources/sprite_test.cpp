// Sprites: the record with its images and collision masks, masks built from images, the
// bounding box, and the point and sprite-against-sprite tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/bitmap.h"
#include "base/stream.h"
#include "records.h"
#include "resources/mask.h"
#include "resources/sprite.h"

namespace {

using kv::CSprite;
using kv::CStream;
using kv::RBox;
using kv::RMaskPlacement;
using kv::TBitmap32;
using kv::TMask;

// Builds a w x h mask with the given box and sets the listed pixels, stored row by row at y * w +
// x. The box is used as given and is not checked against the bits.
TMask MakeMask(int w, int h, RBox box, std::vector<std::pair<int, int>> on) {
  TMask m;
  m.SetSize(w, h);
  m.bounding_box = box;
  for (auto [x, y] : on) m.bits[size_t(y) * w + x] = 1;
  return m;
}

// Each pixel comes from a hash of its position xored with salt, so neighbouring pixels and
// different images differ and a shifted or swapped pixel fails the comparison.
TBitmap32 Image(int w, int h, uint32_t salt) {
  TBitmap32 b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, uint32_t(x * 97 + y * 31) * 2246822519u ^ salt);
  return b;
}

// An image that is transparent except for the given opaque pixels.
TBitmap32 Dots(int w, int h, std::vector<std::pair<int, int>> on) {
  // The listed pixels get 0xFF in the top byte, the alpha, so they are fully opaque.
  TBitmap32 b(w, h);
  for (auto [x, y] : on) b.SetPixel(x, y, 0xFF808080);
  return b;
}

CStream Written(const CSprite& s) {
  CStream out;
  kvgame::WriteSpriteRecord(out, s);
  out.SetPosition(0);
  return out;
}

// bits is compared as a whole vector, so the storage size must match as well as the set pixels.
void ExpectSameMask(const TMask& a, const TMask& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.bounding_box, b.bounding_box);
  EXPECT_EQ(a.bits, b.bits);
}

void ExpectSameImage(const TBitmap32& a, const TBitmap32& b) {
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x) EXPECT_EQ(a.Pixel(x, y), b.Pixel(x, y));
}

// Two images of different sizes, each with its own mask, and an origin with a negative y.
CSprite SeparateSprite() {
  CSprite s;
  s.x_origin = 3;
  s.y_origin = -2;
  s.images.push_back(Image(4, 3, 0x11));
  s.images.push_back(Image(2, 5, 0x22));
  s.separate_masks = true;
  s.masks.push_back(MakeMask(4, 3, {2, 1, 3, 2}, {{2, 1}, {3, 2}}));
  s.masks.push_back(MakeMask(2, 5, {1, 2, 3, 2}, {{0, 0}, {1, 4}}));
  return s;
}

// ---- the record ----------------------------------------------------------------------

TEST(SpriteRecord, RoundTripWithSeparateMasks) {
  const CSprite src = SeparateSprite();
  CStream s = Written(src);
  CSprite got;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_EQ(got.x_origin, 3);
  EXPECT_EQ(got.y_origin, -2);
  ASSERT_EQ(got.ImageCount(), 2);
  ExpectSameImage(got.images[0], src.images[0]);
  ExpectSameImage(got.images[1], src.images[1]);
  EXPECT_TRUE(got.separate_masks);
  ASSERT_EQ(got.masks.size(), 2u);
  ExpectSameMask(got.masks[0], src.masks[0]);
  ExpectSameMask(got.masks[1], src.masks[1]);
  // The union starts from the inverted box of the 4 x 3 sprite, not from (0, 0, 0, 0).
  EXPECT_EQ(got.bounding_box, (RBox{1, 1, 3, 2}));
  // These match the first image's 4 x 3 even though the second image is 5 tall.
  EXPECT_EQ(got.Width(), 4);
  EXPECT_EQ(got.Height(), 3);
}

TEST(SpriteRecord, SharedMaskGivesItsBoxAsItStands) {
  CSprite src;
  for (int i = 0; i < 3; ++i) src.images.push_back(Image(3, 3, uint32_t(i)));
  src.masks.push_back(MakeMask(3, 3, {2, 2, 0, 0}, {}));  // the inverted box of an empty image
  CStream s = Written(src);
  CSprite got;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(s.Remaining(), 0u);
  EXPECT_FALSE(got.separate_masks);
  ASSERT_EQ(got.masks.size(), 1u);
  // With one shared mask the sprite's box is that mask's box, kept as it is even when inverted.
  EXPECT_EQ(got.bounding_box, (RBox{2, 2, 0, 0}));
}

// With no images the record holds no masks, even with separate_masks set. The Integer appended
// after the record must be the next value read, which shows that Read stops at the record's end.
TEST(SpriteRecord, NoImagesMeansNoMasks) {
  CSprite src;
  src.x_origin = 7;
  src.separate_masks = true;
  CStream s = Written(src);
  s.SetPosition(s.Size());
  s.WriteInteger(1234);
  s.SetPosition(0);
  CSprite got;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(s.ReadInteger(), 1234);
  EXPECT_EQ(got.ImageCount(), 0);
  EXPECT_TRUE(got.masks.empty());
  // Without images the box stays at RBox{}, Width and Height fall back to 1, and no point
  // collides.
  EXPECT_EQ(got.bounding_box, RBox{});
  EXPECT_EQ(got.Width(), 1);
  EXPECT_EQ(got.Height(), 1);
  EXPECT_FALSE(got.CollisionPoint(0, RMaskPlacement{}, 0, 0));
}

// A hand-built record: version 800, two zero Integers, one 2 x 2 image and the mask flag, then a
// mask record with its own version, size, box and one Integer per bit.
TEST(SpriteRecord, MaskBitsAreTrueOnlyAboveZero) {
  CStream s;
  s.WriteInteger(800);
  s.WriteInteger(0);
  s.WriteInteger(0);
  s.WriteInteger(1);
  Image(2, 2, 0).WriteImageRecord(s);
  s.WriteBoolean(false);
  s.WriteInteger(800);
  for (int v : {2, 2, 0, 1, 1, 0}) s.WriteInteger(v);  // size, left, right, bottom, top
  // The bit values 2 and 1 give set bits and 0 and -1 give clear ones, so the test separates
  // "above zero" from "non-zero".
  for (int v : {2, -1, 0, 1}) s.WriteInteger(v);
  s.SetPosition(0);
  CSprite got;
  ASSERT_TRUE(got.Read(s));
  EXPECT_EQ(got.masks[0].bits, (std::vector<uint8_t>{1, 0, 0, 1}));
  // The box is stored as left, right, bottom, top but held as RBox{left, top, right, bottom}.
  EXPECT_EQ(got.masks[0].bounding_box, (RBox{0, 0, 1, 1}));
}

TEST(SpriteRecord, WrongVersionAnywhereFailsTheRecord) {
  const CStream good = Written(SeparateSprite());
  // Offsets of the version numbers: the record, the first image, the first mask.
  const size_t image_at = 16;
  // Each image takes a 16-byte header and then 4 bytes per pixel; the 4 x 3 image takes 16 + 48
  // bytes.
  const size_t second_image_at = image_at + 16 + 4 * 3 * 4;
  // After the 2 x 5 image's 16 + 40 bytes comes the 4-byte mask flag, and then the first mask's
  // version.
  const size_t mask_at = second_image_at + 16 + 2 * 5 * 4 + 4;
  for (size_t at : {size_t(0), image_at, second_image_at, mask_at}) {
    CStream s(good.Bytes());
    // Checks that each offset really holds 800 before flipping it, so a change in layout fails
    // here instead of flipping some other field and passing by chance.
    ASSERT_EQ(kv::CStream(std::vector<uint8_t>(good.Bytes().begin() + at, good.Bytes().end()))
                  .ReadInteger(),
              800)
        << at;
    // Flipping one bit changes the version without changing the length of anything after it.
    s.Bytes()[at] ^= 1;
    CSprite got;
    EXPECT_FALSE(got.Read(s)) << "version at " << at;
  }
}

TEST(SpriteRecord, EveryTruncationThrows) {
  const CStream full = Written(SeparateSprite());
  for (size_t len = 0; len < full.Size(); ++len) {
    CStream s(std::vector<uint8_t>(full.Bytes().begin(), full.Bytes().begin() + len));
    CSprite got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << "length " << len;
  }
}

TEST(SpriteRecord, HostileCountsThrowBeforeAllocating) {
  // The version, two zero Integers and then the image count n.
  auto header = [](int32_t n) {
    CStream s;
    s.WriteInteger(800);
    s.WriteInteger(0);
    s.WriteInteger(0);
    s.WriteInteger(n);
    return s;
  };
  {
    // An image count of INT32_MAX with only 64 bytes after it must throw before anything is
    // reserved for that many images.
    CStream s = header(INT32_MAX);
    s.Write(std::vector<uint8_t>(64, 0).data(), 64);
    s.SetPosition(0);
    CSprite got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << "image count";
  }
  struct MaskCase {
    const char* what;
    int32_t w, h;
  };
  // Each case writes one default image and a mask header of the given size with a zero box,
  // followed by 64 bytes of ones, so only the size can make the read fail.
  for (const MaskCase& c : {MaskCase{"negative mask size", -1, 5},
                            MaskCase{"mask far larger than the data", 65536, 65536},
                            MaskCase{"mask whose size overflows 32 bits", INT32_MAX, INT32_MAX}}) {
    CStream s = header(1);
    TBitmap32().WriteImageRecord(s);
    s.WriteBoolean(false);
    s.WriteInteger(800);
    for (int v : {c.w, c.h, 0, 0, 0, 0}) s.WriteInteger(v);
    s.Write(std::vector<uint8_t>(64, 1).data(), 64);
    s.SetPosition(0);
    CSprite got;
    EXPECT_THROW(got.Read(s), kv::ReadError) << c.what;
  }
}

// Dropping the second mask of a separate-mask sprite, and then removing one bit from a copy of the
// first mask, each make the writer throw std::invalid_argument.
TEST(SpriteRecord, WriterRefusesASpriteWithoutItsMasks) {
  CSprite s = SeparateSprite();
  s.masks.pop_back();
  CStream out;
  EXPECT_THROW(kvgame::WriteSpriteRecord(out, s), std::invalid_argument);
  s.masks.push_back(s.masks[0]);
  s.masks[1].bits.pop_back();
  EXPECT_THROW(kvgame::WriteSpriteRecord(out, s), std::invalid_argument);
}

// ---- building masks --------------------------------------------------------------------

TEST(BuildMask, BoxesAndShapes) {
  const TBitmap32 one_dot = Dots(32, 32, {{10, 20}});
  const TBitmap32 clear(32, 32);
  TBitmap32 full(31, 31);
  full.SetSizeAndFill(31, 31, 0xFF000000);
  TBitmap32 faint(3, 1);
  faint.SetPixel(0, 0, 0x64000000);  // alpha 100
  faint.SetPixel(2, 0, 0x65000000);  // alpha 101
  // A mask pixel and whether BuildMask must set it.
  struct Point {
    int x, y;
    bool on;
  };
  struct Case {
    const char* what;
    const TBitmap32* image;
    int32_t shape, tolerance, box_kind;
    RBox manual;
    RBox box;
    std::vector<Point> points;
  };
  // A transparent image gives the inverted box {width - 1, height - 1, 0, 0}, which leaves any box
  // it is merged with unchanged. On the diamond's diagonal, (8, 8) is 7 + 7 = 14 steps from the
  // centre (15, 15) and is set, while (7, 7) is 16 steps away and clear. The ellipse's edge falls
  // between (4, 4) and (5, 5). The manual box {-5, 28, 100, 40} is clipped to the image's 0..30
  // range, giving {0, 28, 30, 30}.
  const std::vector<Case> cases = {
      {"one opaque pixel: automatic box", &one_dot, kv::kMaskPrecise, 0, kv::kBoxAutomatic, {},
       {10, 20, 10, 20}, {{10, 20, true}, {11, 20, false}, {10, 19, false}}},
      {"fully transparent: inverted box, nothing set", &clear, kv::kMaskPrecise, 0,
       kv::kBoxAutomatic, {}, {31, 31, 0, 0}, {{0, 0, false}, {31, 31, false}}},
      {"ellipse on a full 31 x 31 box", &full, kv::kMaskEllipse, 0, kv::kBoxFullImage, {},
       {0, 0, 30, 30}, {{15, 15, true}, {0, 0, false}, {15, 0, true}, {30, 30, false}, {5, 5, true},
        {4, 4, false}}},
      {"diamond on a full 31 x 31 box", &full, kv::kMaskDiamond, 0, kv::kBoxFullImage, {},
       {0, 0, 30, 30}, {{15, 15, true}, {15, 0, true}, {5, 5, false}, {8, 8, true}, {7, 7, false}}},
      {"rectangle fills the automatic box, transparent pixels too", &faint, kv::kMaskRectangle,
       0, kv::kBoxAutomatic, {}, {0, 0, 2, 0}, {{0, 0, true}, {1, 0, true}, {2, 0, true}}},
      {"tolerance: only alpha above it counts", &faint, kv::kMaskPrecise, 100,
       kv::kBoxAutomatic, {}, {2, 0, 2, 0}, {{0, 0, false}, {2, 0, true}}},
      {"manual box clipped to the image", &full, kv::kMaskRectangle, 0, kv::kBoxManual,
       {-5, 28, 100, 40}, {0, 28, 30, 30}, {{0, 28, true}, {30, 30, true}, {0, 27, false}}},
      {"precise pixels only inside a manual box", &one_dot, kv::kMaskPrecise, 0, kv::kBoxManual,
       {0, 0, 9, 31}, {0, 0, 9, 31}, {{10, 20, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The arguments are image, shape, alpha tolerance, box kind and manual box; the mask always
    // takes the image's size.
    const TMask m = kv::BuildMask(c.image, c.shape, c.tolerance, c.box_kind, c.manual);
    EXPECT_EQ(m.width, c.image->Width());
    EXPECT_EQ(m.height, c.image->Height());
    EXPECT_EQ(m.bounding_box, c.box);
    for (const Point& p : c.points) EXPECT_EQ(m.Bit(p.x, p.y), p.on) << p.x << "," << p.y;
  }
  // A null image gives an empty mask with the zero box, not an inverted one.
  const TMask none = kv::BuildMask(nullptr, kv::kMaskPrecise, 0, kv::kBoxAutomatic, {});
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.bounding_box, RBox{});
}

// Image 0's dot gives box {1, 1, 1, 1} and image 1's dots give {3, 0, 5, 1}, so the union is {1,
// 0, 5, 1}. The mask keeps image 0's 4 x 4 size, so (3, 0) is stored but (5, 1) is not.
TEST(BuildMask, SharedMaskMergesEveryImage) {
  CSprite s;
  s.images.push_back(Dots(4, 4, {{1, 1}}));
  s.images.push_back(Dots(6, 2, {{3, 0}, {5, 1}}));  // (5, 1) lies outside mask 0
  s.BuildMasks(false, kv::kBoxAutomatic, {}, kv::kMaskPrecise, 0);
  ASSERT_EQ(s.masks.size(), 1u);
  const TMask& m = s.masks[0];
  EXPECT_EQ(m.width, 4);
  EXPECT_EQ(m.bounding_box, (RBox{1, 0, 5, 1}));  // the union, beyond the mask's own width
  EXPECT_EQ(s.bounding_box, m.bounding_box);
  EXPECT_TRUE(m.Bit(1, 1));
  EXPECT_TRUE(m.Bit(3, 0));
  EXPECT_FALSE(m.Bit(2, 0));

  // Rectangle fills the union box clipped to the 4 x 4 mask: x from 1 to 3 and y from 0 to 1.
  s.BuildMasks(false, kv::kBoxAutomatic, {}, kv::kMaskRectangle, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.masks[0].Bit(x, y), x >= 1 && y <= 1) << x << "," << y;

  // Separate masks each keep their own image's box, while the sprite's box is still their union.
  s.BuildMasks(true, kv::kBoxAutomatic, {}, kv::kMaskPrecise, 0);
  ASSERT_EQ(s.masks.size(), 2u);
  EXPECT_EQ(s.masks[0].bounding_box, (RBox{1, 1, 1, 1}));
  EXPECT_EQ(s.masks[1].bounding_box, (RBox{3, 0, 5, 1}));
  EXPECT_EQ(s.bounding_box, (RBox{1, 0, 5, 1}));

  // Without images no mask is built for any setting, and the box is the zero box.
  CSprite empty;
  empty.BuildMasks(true, kv::kBoxFullImage, {}, kv::kMaskRectangle, 0);
  EXPECT_TRUE(empty.masks.empty());
  EXPECT_EQ(empty.bounding_box, RBox{});
}

// ---- collision tests -------------------------------------------------------------------

TEST(SpriteCollision, ImageIndexWrapsAround) {
  // The index wraps modulo the image count into 0..2: 5 gives 2, -1 gives 2 and 3 gives 0. With a
  // shared mask every index gives mask 0.
  CSprite s;
  for (int i = 0; i < 3; ++i) {
    s.images.push_back(TBitmap32(2, 2));
    s.masks.push_back(MakeMask(2, 2, {i, 0, i, 0}, {}));
  }
  s.separate_masks = true;
  EXPECT_EQ(s.MaskFor(5), &s.masks[2]);
  EXPECT_EQ(s.MaskFor(-1), &s.masks[2]);
  EXPECT_EQ(s.MaskFor(3), &s.masks[0]);
  s.separate_masks = false;
  EXPECT_EQ(s.MaskFor(2), &s.masks[0]);
}

// One image with a precise, shared mask over the full image, placed with its origin at (ox, oy).
CSprite DotSprite(int w, int h, int ox, int oy, std::vector<std::pair<int, int>> on) {
  CSprite s;
  s.images.push_back(Dots(w, h, std::move(on)));
  s.x_origin = ox;
  s.y_origin = oy;
  s.BuildMasks(false, kv::kBoxFullImage, {}, kv::kMaskPrecise, 0);
  return s;
}

TEST(SpriteCollision, PointUnderPlacedMask) {
  const CSprite s = DotSprite(4, 4, 1, 1, {{2, 1}, {1, 2}});
  struct Case {
    const char* what;
    RMaskPlacement at;
    int px, py;
    bool hit;
  };
  // Placements are {x, y, xscale, yscale, angle}. At scale 1 the room point (11, 10) maps to the
  // mask point (11 - 10 + 1, 10 - 10 + 1) = (2, 1), which is set. At scale 2, (13, 11) maps to (1
  // + 3 / 2, 1 + 1 / 2), which lands on (2, 1) once the halves are dropped.
  const std::vector<Case> cases = {
      {"plain: one right of the position", {10, 10, 1, 1, 0}, 11, 10, true},
      {"plain: the position itself", {10, 10, 1, 1, 0}, 10, 10, false},
      {"plain: outside the mask", {10, 10, 1, 1, 0}, 14, 10, false},
      {"scaled 2: two right", {10, 10, 2, 2, 0}, 12, 10, true},
      {"scaled 2: three right, one down", {10, 10, 2, 2, 0}, 13, 11, true},
      {"scaled 2: four right", {10, 10, 2, 2, 0}, 14, 10, false},
      {"mirrored: one left", {10, 10, -1, 1, 0}, 9, 10, true},
      {"mirrored: one right, mapped left of the origin", {10, 10, -1, 1, 0}, 12, 11, false},
      {"angle 90: one right is one row below the origin", {10, 10, 1, 1, 90}, 11, 10, true},
      {"angle 90: one above is one column right", {10, 10, 1, 1, 90}, 10, 9, true},
      {"angle 90: one right is not one column right", {10, 10, 1, 1, 90}, 10, 11, false},
      {"angle -270 is angle 90", {10, 10, 1, 1, -270}, 11, 10, true},
      {"zero scale hits nothing", {10, 10, 0, 0, 0}, 10, 10, false},
  };
  for (const Case& c : cases) EXPECT_EQ(s.CollisionPoint(0, c.at, c.px, c.py), c.hit) << c.what;
}

TEST(SpriteCollision, SpriteAgainstSprite) {
  // Each sprite has a single set pixel at its origin.
  const CSprite a = DotSprite(4, 4, 1, 1, {{1, 1}});
  const CSprite b = DotSprite(4, 4, 2, 2, {{2, 2}});
  // The box spans 4 * xscale columns starting xscale times the origin left of x, and 4 rows
  // starting the origin above y.
  auto box = [](const CSprite& s, const RMaskPlacement& at) {
    // The instance box of a full 4 x 4 mask, unturned, scaled along x.
    const int w = int(4 * at.xscale);
    return RBox{at.x - int(s.x_origin * at.xscale), at.y - s.y_origin,
                at.x - int(s.x_origin * at.xscale) + w - 1, at.y - s.y_origin + 3};
  };
  struct Case {
    const char* what;
    RMaskPlacement at_a, at_b;
    bool hit;
  };
  // Both set pixels sit at their sprite's origin, so each lands on its placement's x, y. Scaled by
  // 2, b's set column spans room x 12 and 13 when b is at 12, so a's pixel at 13 is hit and at 14
  // is not. With b at 11 the span is 11 and 12, which misses a at 10.
  const std::vector<Case> cases = {
      {"set pixels on the same room pixel", {10, 10, 1, 1, 0}, {10, 10, 1, 1, 0}, true},
      {"boxes overlap, set pixels apart", {10, 10, 1, 1, 0}, {11, 10, 1, 1, 0}, false},
      {"boxes apart", {10, 10, 1, 1, 0}, {30, 10, 1, 1, 0}, false},
      {"scaled b misses a's pixel", {10, 10, 1, 1, 0}, {11, 10, 2, 1, 0}, false},
      {"scaled b reaches a's pixel", {13, 10, 1, 1, 0}, {12, 10, 2, 1, 0}, true},
      {"scaled b ends before a's pixel", {14, 10, 1, 1, 0}, {12, 10, 2, 1, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSprite::CollisionSprites(a, 0, box(a, c.at_a), c.at_a, b, 0, box(b, c.at_b),
                                        c.at_b),
              c.hit)
        << c.what;
  }
  // A sprite without masks never collides, even when the two boxes overlap.
  const CSprite none;
  EXPECT_FALSE(CSprite::CollisionSprites(none, 0, RBox{0, 0, 100, 100}, {}, b, 0,
                                         RBox{0, 0, 100, 100}, {}));
}

// Unscaled, unturned masks are compared a word at a time; the answer must be the pixel
// scan's for masks wider than a word, at every offset between them (including offsets that
// are not multiples of 64 and boxes reaching past the masks).
TEST(SpriteCollision, WordScanAgreesWithThePixelScan) {
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator makes every run draw the same cases; the low 8 bits
  // of each state are dropped.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  // density is the percentage of opaque pixels, and each sprite gets one precise mask over the
  // full image.
  auto random_sprite = [&](int w, int h, int xo, int yo, int density) {
    CSprite s;
    s.x_origin = xo;
    s.y_origin = yo;
    TBitmap32 img(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.SetPixel(x, y, int(next() % 100) < density ? 0xFF000000u : 0);
    s.images.push_back(img);
    s.BuildMasks(false, kv::kBoxFullImage, {}, kv::kMaskPrecise, 0);
    return s;
  };
  int hits = 0, misses = 0;
  for (int round = 0; round < 300; ++round) {
    // Widths of up to 150 let one mask row span up to three 64-bit words.
    const int wa = 1 + int(next() % 150), ha = 1 + int(next() % 6);
    const int wb = 1 + int(next() % 150), hb = 1 + int(next() % 6);
    const CSprite a = random_sprite(wa, ha, int(next() % 20), 0, 6);
    const CSprite b = random_sprite(wb, hb, 0, int(next() % 3), 6);
    // x positions between -60 and 59 give relative offsets that are mostly not multiples of 64.
    const RMaskPlacement at_a{int(next() % 120) - 60, int(next() % 6), 1, 1, 0};
    const RMaskPlacement at_b{int(next() % 120) - 60, int(next() % 6), 1, 1, 0};
    const RBox box_a{at_a.x - a.x_origin, at_a.y - a.y_origin, at_a.x - a.x_origin + wa - 1,
                     at_a.y - a.y_origin + ha - 1};
    const RBox box_b{at_b.x - b.x_origin, at_b.y - b.y_origin, at_b.x - b.x_origin + wb - 1,
                     at_b.y - b.y_origin + hb - 1};
    // The reference answer visits every room pixel in the two boxes' overlap and maps it into each
    // mask with x - at.x + x_origin, and likewise for y.
    bool expected = false;
    for (int y = std::max(box_a.top, box_b.top); y <= std::min(box_a.bottom, box_b.bottom); ++y)
      for (int x = std::max(box_a.left, box_b.left); x <= std::min(box_a.right, box_b.right); ++x)
        expected = expected || (a.masks[0].Bit(x - at_a.x + a.x_origin, y - at_a.y + a.y_origin) &&
                                b.masks[0].Bit(x - at_b.x + b.x_origin, y - at_b.y + b.y_origin));
    // The comparison only tests the word scan if both masks are in packed form.
    ASSERT_TRUE(a.masks[0].IsPacked() && b.masks[0].IsPacked());
    ASSERT_EQ(CSprite::CollisionSprites(a, 0, box_a, at_a, b, 0, box_b, at_b), expected)
        << "round " << round;
    (expected ? hits : misses)++;
  }
  // Both answers occur often enough for the comparison to mean something.
  EXPECT_GT(hits, 30);
  EXPECT_GT(misses, 30);
}

}  // namespace
