#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "graphics/colour.h"
#include "test_support.h"

using kv::DeviceColour;
using kv::RenderDevice;
using kv::TBitmap32;
using kv::TexVertex;
using kvtest::DrawTextureTransformed;
using kvtest::HeadlessDevice;
using kvtest::MakeImage;
using kvtest::MatchesGolden;

namespace {

constexpr int kTriangleList = 4, kTriangleFan = 6, kLineList = 2, kLineStrip = 3,
              kPointList = 1, kTriangleStrip = 5;

// A filled rectangle as the primitive drawing does it: a fan of two triangles.
void FillRect(RenderDevice& d, double x1, double y1, double x2, double y2, uint32_t colour) {
  const float z = float(d.Depth());
  TexVertex v[4] = {{float(x1), float(y1), z, colour, 0, 0},
                    {float(x2), float(y1), z, colour, 0, 0},
                    {float(x2), float(y2), z, colour, 0, 0},
                    {float(x1), float(y2), z, colour, 0, 0}};
  d.DrawColoured(kTriangleFan, v, 4);
}

uint32_t Px(const TBitmap32& b, int x, int y) { return b.Pixel(x, y); }
int R(uint32_t p) { return int((p >> 16) & 255); }
int G(uint32_t p) { return int((p >> 8) & 255); }
int B(uint32_t p) { return int(p & 255); }

class RenderDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hd_.ok()) << hd_.error;
    d_.Clear(0xFF000000u);
  }
  TBitmap32 Capture() {
    TBitmap32 b;
    EXPECT_TRUE(d_.CaptureScreen(0, 0, 640, 480, &b));
    return b;
  }
  HeadlessDevice hd_;
  RenderDevice& d_ = hd_.device;
};

TEST_F(RenderDeviceTest, ClearAndCaptureAreOpaqueAndTopRowFirst) {
  d_.Clear(0xFF102030u);
  FillRect(d_, 0, 0, 640, 1, 0xFFFF0000u);  // the top row only
  const TBitmap32 b = Capture();
  ASSERT_EQ(b.Width(), 640);
  ASSERT_EQ(b.Height(), 480);
  EXPECT_EQ(Px(b, 5, 0), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 5, 1), 0xFF102030u);
  EXPECT_EQ(Px(b, 639, 479), 0xFF102030u);
}

TEST_F(RenderDeviceTest, CaptureClampsToTheUsedArea) {
  TBitmap32 b;
  ASSERT_TRUE(d_.CaptureScreen(-5, -5, 20, 10, &b));
  EXPECT_EQ(b.Width(), 20);  // the origin moves to 0, the size stays
  EXPECT_EQ(b.Height(), 10);
  ASSERT_TRUE(d_.CaptureScreen(630, 470, 100, 100, &b));
  EXPECT_EQ(b.Width(), 10);
  EXPECT_EQ(b.Height(), 10);
  EXPECT_FALSE(d_.CaptureScreen(640, 0, 10, 10, &b));
  EXPECT_FALSE(d_.CaptureScreen(0, 0, 0, 10, &b));
  EXPECT_EQ(b.Width(), 10);  // a failed capture leaves the bitmap alone
}

// A texture drawn at (x, y) covers exactly the pixels x .. x + w - 1 with texel i at
// pixel x + i, with point and with linear filtering.
TEST_F(RenderDeviceTest, TexelsLandOnPixelsExactly) {
  const TBitmap32 img = MakeImage(4, 3, [](int x, int y) {
    return 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 100) << 8 | 0x20u;
  });
  const int tex = d_.CreateImageTexture(img);
  ASSERT_GE(tex, 0);
  for (bool linear : {false, true}) {
    d_.Clear(0xFF000000u);
    d_.SetInterpolation(linear);
    DrawTextureTransformed(d_, tex, 0xFFFFFF, 0, 0, 10, 20, 1, 1, 0, 1);
    const TBitmap32 b = Capture();
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Px(b, 10 + x, 20 + y), img.Pixel(x, y)) << x << "," << y << " linear " << linear;
    EXPECT_EQ(Px(b, 9, 20), 0xFF000000u);
    EXPECT_EQ(Px(b, 14, 20), 0xFF000000u);
    EXPECT_EQ(Px(b, 10, 19), 0xFF000000u);
    EXPECT_EQ(Px(b, 10, 23), 0xFF000000u);
  }
  d_.SetInterpolation(true);
}

TEST_F(RenderDeviceTest, TextureTableIdsAndFractions) {
  const TBitmap32 img(100, 60);
  const int a = d_.CreateImageTexture(img);
  const int b = d_.CreateImageTexture(img);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 1);
  const kv::RTexture* t = d_.Texture(a);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 100);
  EXPECT_EQ(t->height, 60);
  EXPECT_GE(t->texture_width, 100);
  EXPECT_GE(t->texture_height, 60);
  EXPECT_DOUBLE_EQ(d_.TextureWidthFraction(a), 100.0 / t->texture_width);
  EXPECT_DOUBLE_EQ(d_.TextureHeightFraction(a), 60.0 / t->texture_height);
  for (int missing : {-1, 2, 1000}) {
    EXPECT_FALSE(d_.TextureExists(missing));
    EXPECT_EQ(d_.TextureWidthFraction(missing), 1.0);
    EXPECT_EQ(d_.TextureHeightFraction(missing), 1.0);
  }
  d_.FreeTexture(a);
  EXPECT_FALSE(d_.TextureExists(a));
  d_.FreeTexture(a);  // freeing twice does nothing
  EXPECT_EQ(d_.CreateImageTexture(img), a);  // the free slot is taken first
  EXPECT_EQ(d_.CreateImageTexture(img), 2);
  EXPECT_EQ(d_.CreateImageTexture(0, 5, img.Pixels()), -1);
  EXPECT_EQ(d_.CreateImageTexture(TBitmap32()), -1);
  const int huge = d_.CreateTargetTexture(1 << 20, 4);
  EXPECT_EQ(huge, -1);
  EXPECT_FALSE(d_.TextureExists(3));  // a failed creation leaves no slot behind
}

TEST_F(RenderDeviceTest, AlphaTextureIsWhiteWithTheGivenAlpha) {
  const uint8_t alpha[4] = {0, 85, 170, 255};
  const int tex = d_.CreateAlphaTexture(2, 2, alpha);
  ASSERT_GE(tex, 0);
  d_.Clear(0xFF000000u);
  d_.SetInterpolation(false);
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 0, 0, 0, 0, 1, 1, 0, 1);
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 0, 0), 0xFF000000u);
  EXPECT_NEAR(R(Px(b, 1, 0)), 85, 1);
  EXPECT_NEAR(G(Px(b, 0, 1)), 170, 1);
  EXPECT_EQ(Px(b, 1, 1), 0xFFFFFFFFu);
  d_.SetInterpolation(true);
}

// Every pair of blend factors against what the fixed-function blender computes:
// result = source x source factor + destination x destination factor, clamped. The back
// buffer has no alpha channel, so destination alpha reads as 1.
TEST_F(RenderDeviceTest, EveryBlendFactorPair) {
  const double dst[3] = {40 / 255.0, 120 / 255.0, 200 / 255.0};
  const double src[4] = {200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0};
  const uint32_t dst_colour = 0xFF2878C8u, src_colour = 0x80C86432u;
  auto factor = [&](int f, int ch, bool for_alpha) -> double {
    const double sc = src[ch], sa = src[3], dc = for_alpha ? 1.0 : dst[ch], da = 1.0;
    switch (f) {
      case 1: return 0;
      case 2: return 1;
      case 3: return sc;
      case 4: return 1 - sc;
      case 5: return sa;
      case 6: return 1 - sa;
      case 7: return da;
      case 8: return 1 - da;
      case 9: return dc;
      case 10: return 1 - dc;
      case 11: return for_alpha ? 1.0 : std::min(sa, 1 - da);
    }
    return -1;
  };
  d_.Clear(dst_colour);
  for (int s = 1; s <= 11; ++s)
    for (int t = 1; t <= 11; ++t) {
      d_.SetBlendFactors(s, t);
      FillRect(d_, s * 20, t * 20, s * 20 + 10, t * 20 + 10, src_colour);
    }
  d_.SetBlendMode(0);
  const TBitmap32 b = Capture();
  for (int s = 1; s <= 11; ++s)
    for (int t = 1; t <= 11; ++t) {
      const uint32_t p = Px(b, s * 20 + 5, t * 20 + 5);
      const int got[3] = {R(p), G(p), B(p)};
      for (int ch = 0; ch < 3; ++ch) {
        const double want =
            std::clamp(src[ch] * factor(s, ch, false) + dst[ch] * factor(t, ch, false), 0.0, 1.0);
        EXPECT_NEAR(got[ch], want * 255, 2.0) << "factors " << s << "," << t << " channel " << ch;
      }
    }
}

TEST_F(RenderDeviceTest, BlendModes) {
  struct Case {
    int mode;
    int src, dst;
  } cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}, {-1, 5, 6}};
  for (const Case& c : cases) {
    d_.SetBlendMode(c.mode);
    EXPECT_EQ(d_.Options().blend_src, c.src) << c.mode;
    EXPECT_EQ(d_.Options().blend_dst, c.dst) << c.mode;
  }
  // Subtract darkens by the source colour: 200 - 200 * 100/255 for a source of 100.
  d_.Clear(0xFFC8C8C8u);
  d_.SetBlendMode(3);
  FillRect(d_, 0, 0, 10, 10, 0xFF646464u);
  d_.SetBlendMode(0);
  const TBitmap32 b = Capture();
  EXPECT_NEAR(R(Px(b, 5, 5)), 200 - 200 * 100 / 255.0, 1.5);
}

TEST_F(RenderDeviceTest, BothSourceAlphaFactorsSetBothSides) {
  d_.Clear(0xFF0000FFu);
  d_.SetBlendFactors(12, 1);  // both source alpha: the destination factor is ignored
  FillRect(d_, 0, 0, 10, 10, 0x40FF0000u);
  d_.SetBlendFactors(13, 1);  // both inverse source alpha
  FillRect(d_, 20, 0, 30, 10, 0x40FF0000u);
  d_.SetBlendMode(0);
  const TBitmap32 b = Capture();
  EXPECT_NEAR(R(Px(b, 5, 5)), 64, 1.5);
  EXPECT_NEAR(B(Px(b, 5, 5)), 191, 1.5);
  EXPECT_NEAR(R(Px(b, 25, 5)), 191, 1.5);
  EXPECT_NEAR(B(Px(b, 25, 5)), 64, 1.5);
}

TEST_F(RenderDeviceTest, TextureBlendingOffIgnoresTheVertexColour) {
  const TBitmap32 img = MakeImage(8, 8, [](int, int) { return 0xFF80C0FFu; });
  const int tex = d_.CreateImageTexture(img);
  d_.SetTextureBlending(false);
  DrawTextureTransformed(d_, tex, 0x0000FF, 0, 0, 0, 0, 1, 1, 0, 1);
  d_.SetTextureBlending(true);
  DrawTextureTransformed(d_, tex, 0x0000FF, 0, 0, 20, 0, 1, 1, 0, 1);
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 4, 4), 0xFF80C0FFu);
  EXPECT_EQ(Px(b, 24, 4), 0xFF800000u);  // red blend keeps only the red channel
}

TEST_F(RenderDeviceTest, RepeatWrapsFreePrimitivesAndQuadsClamp) {
  const TBitmap32 img = MakeImage(2, 1, [](int x, int) { return x ? 0xFF00FF00u : 0xFFFF0000u; });
  const int tex = d_.CreateImageTexture(img);
  d_.SetInterpolation(false);
  d_.SetTextureRepeat(true);
  d_.UseTexture(tex);
  // u from 0 to 2 over 8 pixels: red, red, green, green, red, red, green, green.
  const uint32_t w = 0xFFFFFFFFu;
  TexVertex v[4] = {{-0.5f, -0.5f, 0, w, 0, 0}, {7.5f, -0.5f, 0, w, 2, 0},
                    {7.5f, 0.5f, 0, w, 2, 1}, {-0.5f, 0.5f, 0, w, 0, 1}};
  d_.DrawPrimitive(kTriangleFan, v, 4);
  // A quad afterwards switches addressing to clamp and leaves it so.
  TexVertex q[4] = {{-0.5f, 1.5f, 0, w, 0, 0}, {7.5f, 1.5f, 0, w, 2, 0},
                    {7.5f, 2.5f, 0, w, 2, 1}, {-0.5f, 2.5f, 0, w, 0, 1}};
  d_.DrawQuad(tex, q);
  TexVertex v2[4] = {{-0.5f, 3.5f, 0, w, 0, 0}, {7.5f, 3.5f, 0, w, 2, 0},
                     {7.5f, 4.5f, 0, w, 2, 1}, {-0.5f, 4.5f, 0, w, 0, 1}};
  d_.DrawPrimitive(kTriangleFan, v2, 4);
  d_.UseTexture(-1);
  d_.SetTextureRepeat(false);
  d_.SetInterpolation(true);
  const TBitmap32 b = Capture();
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u;
  const uint32_t wrapped[8] = {red, red, green, green, red, red, green, green};
  const uint32_t clamped[8] = {red, red, green, green, green, green, green, green};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(Px(b, x, 0), wrapped[x]) << x;
    EXPECT_EQ(Px(b, x, 2), clamped[x]) << x;
    EXPECT_EQ(Px(b, x, 4), clamped[x]) << x;
  }
}

// Quads of different textures and untextured primitives share one draw call while their
// order is kept: each later quad covers the earlier ones.
TEST_F(RenderDeviceTest, BatchesSpanTexturesAndKeepOrder) {
  int tex[8];
  for (int i = 0; i < 8; ++i) {
    const uint32_t c = 0xFF000000u | uint32_t(30 * i + 20) << 16 | uint32_t(255 - 30 * i);
    tex[i] = d_.CreateImageTexture(MakeImage(32, 32, [c](int, int) { return c; }));
  }
  d_.Flush();
  d_.Gl()->ResetStats();
  for (int i = 0; i < 400; ++i) {
    DrawTextureTransformed(d_, tex[i % 8], 0xFFFFFF, 0, 0, (i * 7) % 600, (i * 13) % 440, 1, 1,
                           0, 1);
    if (i % 50 == 0) FillRect(d_, 0, 0, 5, 5, 0xFF00FF00u);
  }
  d_.Flush();
  EXPECT_EQ(d_.Gl()->Stats().draw_calls, 1u);
  // The last quad drawn at a place wins.
  const TBitmap32 b = Capture();
  const int last = 399;
  const uint32_t c = 0xFF000000u | uint32_t(30 * (last % 8) + 20) << 16 | uint32_t(255 - 30 * (last % 8));
  EXPECT_EQ(Px(b, (last * 7) % 600 + 16, (last * 13) % 440 + 16), c);
}

// A batch of opaque white vertices takes a program without colours; the batches around it
// keep theirs. Each row is drawn and flushed on its own, in this order, so every switch
// between the two kinds of batch happens.
TEST_F(RenderDeviceTest, WhiteAndColouredBatchesInTurn) {
  const int tex = d_.CreateImageTexture(MakeImage(8, 8, [](int, int) { return 0xFF80C0FFu; }));
  struct Row {
    int texture;  // -1: an untextured rectangle
    int32_t colour;
    double alpha;
    uint32_t expected;  // over the black background
  };
  const Row rows[] = {
      {tex, 0xFFFFFF, 1, 0xFF80C0FFu},  // white: the texel as it is
      {tex, 0x0000FF, 1, 0xFF800000u},  // red blend keeps only the red channel
      {tex, 0xFFFFFF, 1, 0xFF80C0FFu},
      {tex, 0xFFFFFF, 0.5, 0xFF406080u},  // white, but not opaque: half the texel
      {-1, 0xFFFFFF, 1, 0xFFFFFFFFu},     // an untextured white rectangle
      {-1, 0x00FF00, 1, 0xFF00FF00u},
      {-1, 0xFFFFFF, 1, 0xFFFFFFFFu},
  };
  int y = 0;
  for (const Row& r : rows) {
    if (r.texture >= 0) {
      DrawTextureTransformed(d_, r.texture, r.colour, 0, 0, 0, y, 1, 1, 0, r.alpha);
    } else {
      const uint32_t c = 0xFF000000u | uint32_t(r.colour & 0xFF) << 16 | uint32_t(r.colour & 0xFF00) |
                         uint32_t(r.colour >> 16 & 0xFF);
      FillRect(d_, 0, y, 8, y + 8, c);
    }
    d_.Flush();
    y += 10;
  }
  const TBitmap32 b = Capture();
  y = 0;
  for (const Row& r : rows) {
    const uint32_t p = Px(b, 4, y + 4);
    EXPECT_NEAR(R(p), R(r.expected), 1) << "row at " << y;
    EXPECT_NEAR(G(p), G(r.expected), 1) << "row at " << y;
    EXPECT_NEAR(B(p), B(r.expected), 1) << "row at " << y;
    y += 10;
  }
}

TEST_F(RenderDeviceTest, StateChangesSplitBatchesInOrder) {
  d_.Clear(0xFF000000u);
  FillRect(d_, 0, 0, 20, 20, 0xFFFF0000u);
  d_.SetBlendMode(1);
  FillRect(d_, 0, 0, 20, 20, 0xFF0000FFu);  // added on top of the red
  d_.SetBlendMode(0);
  FillRect(d_, 10, 0, 20, 20, 0xFF00FF00u);  // then covered on the right
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 5, 5), 0xFFFF00FFu);
  EXPECT_EQ(Px(b, 15, 5), 0xFF00FF00u);
}

TEST_F(RenderDeviceTest, ViewportClipsAndClears) {
  d_.Clear(0xFF000000u);
  d_.SetViewport(100, 50, 200, 100);
  d_.Set2DProjection(0, 0, 200, 100, 0);
  d_.Clear(0xFF0000FFu);
  FillRect(d_, -50, -50, 1000, 10, 0xFFFF0000u);  // clipped to the port
  d_.SetViewport(0, 0, 640, 480);
  d_.Set2DProjection(0, 0, 640, 480, 0);
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 99, 55), 0xFF000000u);
  EXPECT_EQ(Px(b, 100, 50), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 299, 59), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 300, 55), 0xFF000000u);
  EXPECT_EQ(Px(b, 150, 60), 0xFF0000FFu);
  EXPECT_EQ(Px(b, 299, 149), 0xFF0000FFu);
  EXPECT_EQ(Px(b, 150, 150), 0xFF000000u);
}

// A view angle of 90 degrees shows the room turned so that room x grows upwards on the
// screen and room y grows to the right.
TEST_F(RenderDeviceTest, RotatedProjection) {
  d_.Clear(0xFF000000u);
  d_.Set2DProjection(0, 0, 640, 480, 90);
  FillRect(d_, 320, 240, 340, 250, 0xFFFF0000u);  // right of and below the centre
  d_.Set2DProjection(0, 0, 640, 480, 0);
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 325, 230), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 325, 250), 0xFF000000u);
  EXPECT_EQ(Px(b, 315, 230), 0xFF000000u);
  EXPECT_EQ(Px(b, 330, 245), 0xFF000000u);
}

TEST_F(RenderDeviceTest, RenderTargetDrawsIntoTheTexture) {
  const int target = d_.CreateTargetTexture(16, 8);
  ASSERT_GE(target, 0);
  ASSERT_TRUE(d_.SetRenderTarget(target));
  d_.Set2DProjection(0, 0, 16, 8, 0);
  TBitmap32 fresh;
  ASSERT_TRUE(d_.ReadTarget(target, 0, 0, 16, 8, &fresh));
  EXPECT_EQ(fresh.Pixel(3, 3), 0u);  // a new target is transparent black
  FillRect(d_, 0, 0, 16, 4, 0xFFFF0000u);
  d_.ResetRenderTarget();
  d_.Set2DProjection(0, 0, 640, 480, 0);
  TBitmap32 t;
  ASSERT_TRUE(d_.ReadTarget(target, 0, 0, 16, 8, &t));
  EXPECT_EQ(t.Pixel(0, 0), 0xFFFF0000u);  // top row first, as in images
  EXPECT_EQ(t.Pixel(15, 3), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel(0, 4), 0u);
  // Drawn as a texture its top stays on top.
  d_.Clear(0xFF000000u);
  d_.SetInterpolation(false);
  DrawTextureTransformed(d_, target, 0xFFFFFF, 0, 0, 100, 100, 1, 1, 0, 1);
  d_.SetInterpolation(true);
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 100, 100), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 100, 105), 0xFF000000u);
  d_.FreeTexture(target);
  EXPECT_EQ(d_.RenderTarget(), -1);
}

TEST_F(RenderDeviceTest, DepthOnlyCountsIn3DMode) {
  d_.SetDepth(500);
  EXPECT_EQ(d_.Depth(), 0.0);
  d_.Set3DMode(true);
  d_.SetDepth(20000);
  EXPECT_EQ(d_.Depth(), 16000.0);
  d_.SetDepth(-20000);
  EXPECT_EQ(d_.Depth(), -16000.0);
  d_.Set3DMode(false);
  EXPECT_EQ(d_.Depth(), 0.0);
}

// With hidden-surface removal in 3D mode nearer drawing stays in front whatever the order.
TEST_F(RenderDeviceTest, HiddenSurfaceRemovalIn3DMode) {
  d_.Set3DMode(true);
  d_.SetPerspective(false);
  d_.Set2DProjection(0, 0, 640, 480, 0);
  d_.ClearDepth();
  d_.SetDepth(-100);  // nearer to the camera
  FillRect(d_, 0, 0, 20, 20, 0xFFFF0000u);
  d_.SetDepth(100);
  FillRect(d_, 10, 0, 30, 20, 0xFF00FF00u);
  d_.SetHidden(false);
  d_.SetDepth(200);
  FillRect(d_, 0, 30, 20, 40, 0xFFFF0000u);
  d_.SetDepth(300);
  FillRect(d_, 10, 30, 30, 40, 0xFF00FF00u);
  d_.SetHidden(true);
  d_.Set3DMode(false);
  d_.SetPerspective(true);
  d_.Set2DProjection(0, 0, 640, 480, 0);
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 15, 10), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 15, 35), 0xFF00FF00u);
}

TEST_F(RenderDeviceTest, LinearFogByDistanceFromTheCamera) {
  // The 2D camera stands 16000 in front of depth 0.
  d_.Set3DMode(true);
  d_.SetPerspective(false);
  d_.Set2DProjection(0, 0, 640, 480, 0);
  d_.ClearDepth();
  d_.SetFog(true, 0x0000FF, 15900, 16100);  // red fog
  const double depths[] = {-200, -100, 0, 50, 100, 200};
  for (int i = 0; i < 6; ++i) {
    d_.SetDepth(depths[i]);
    FillRect(d_, i * 20, 0, i * 20 + 10, 10, 0xFF0000FFu);
  }
  d_.SetFog(false, 0, 0, 1);
  d_.Set3DMode(false);
  d_.SetPerspective(true);
  d_.Set2DProjection(0, 0, 640, 480, 0);
  const TBitmap32 b = Capture();
  for (int i = 0; i < 6; ++i) {
    const double f = std::clamp((16100 - (16000 + depths[i])) / 200.0, 0.0, 1.0);
    const uint32_t p = Px(b, i * 20 + 5, 5);
    EXPECT_NEAR(B(p), 255 * f, 2) << depths[i];
    EXPECT_NEAR(R(p), 255 * (1 - f), 2) << depths[i];
  }
}

TEST_F(RenderDeviceTest, FlatShadingTakesTheFirstVertexColour) {
  d_.SetShading(false);
  TexVertex v[3] = {{0, 0, 0, 0xFFFF0000u, 0, 0}, {60, 0, 0, 0xFF00FF00u, 0, 0},
                    {0, 60, 0, 0xFF0000FFu, 0, 0}};
  d_.DrawColoured(kTriangleList, v, 3);
  TexVertex s[5] = {{100, 0, 0, 0xFFFF0000u, 0, 0}, {100, 40, 0, 0xFF00FF00u, 0, 0},
                    {140, 0, 0, 0xFF0000FFu, 0, 0}, {140, 40, 0, 0xFFFFFFFFu, 0, 0},
                    {180, 0, 0, 0xFFFFFF00u, 0, 0}};
  d_.DrawColoured(kTriangleStrip, s, 5);
  d_.SetShading(true);
  const TBitmap32 b = Capture();
  EXPECT_EQ(Px(b, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 40, 10), 0xFFFF0000u);
  EXPECT_EQ(Px(b, 105, 10), 0xFFFF0000u);  // triangle 0 of the strip
  EXPECT_EQ(Px(b, 130, 35), 0xFF00FF00u);  // triangle 1 starts at vertex 1
}

// --- pictures compared with reviewed golden images ---

TEST_F(RenderDeviceTest, GoldenPrimitives) {
  d_.Clear(0xFF203040u);
  // a colour-interpolated triangle list, a fan ring, a strip
  TexVertex tri[3] = {{20, 20, 0, 0xFFFF0000u, 0, 0}, {200, 40, 0, 0xFF00FF00u, 0, 0},
                      {60, 200, 0, 0xFF0000FFu, 0, 0}};
  d_.DrawColoured(kTriangleList, tri, 3);
  std::vector<TexVertex> fan;
  fan.push_back({330, 120, 0, 0xFFFFFFFFu, 0, 0});
  for (int i = 0; i <= 24; ++i) {
    const double a = 2 * std::numbers::pi * i / 24;
    fan.push_back({float(330 + 90 * std::cos(a)), float(120 + 70 * std::sin(a)), 0,
                   0x80FF8000u, 0, 0});
  }
  d_.DrawColoured(kTriangleFan, fan.data(), int(fan.size()));
  std::vector<TexVertex> strip;
  for (int i = 0; i < 12; ++i)
    strip.push_back({float(450 + i * 15), float(i % 2 ? 200 : 40), 0,
                     0xFF000000u | uint32_t(i * 20) << 16 | 0xFFu, 0, 0});
  d_.DrawColoured(kTriangleStrip, strip.data(), int(strip.size()));
  // lines, a strip of lines and points
  for (int i = 0; i < 10; ++i) {
    TexVertex l[2] = {{20.0f + i * 20, 240, 0, 0xFFFFFFFFu, 0, 0},
                      {120.0f + i * 40, 340, 0, 0xFFFF00FFu, 0, 0}};
    d_.DrawColoured(kLineList, l, 2);
  }
  std::vector<TexVertex> ls;
  for (int i = 0; i <= 40; ++i)
    ls.push_back({float(20 + i * 15), float(400 + 40 * std::sin(i * 0.5)), 0, 0xFF00FFFFu, 0, 0});
  d_.DrawColoured(kLineStrip, ls.data(), int(ls.size()));
  std::vector<TexVertex> pts;
  for (int i = 0; i < 60; ++i)
    pts.push_back({float(20 + i * 10), 460.0f + (i % 3) * 4, 0, 0xFFFFFF00u, 0, 0});
  d_.DrawColoured(kPointList, pts.data(), int(pts.size()));
  EXPECT_TRUE(MatchesGolden(Capture(), "primitives"));
}

TEST_F(RenderDeviceTest, GoldenTexturedQuads) {
  d_.Clear(0xFF304050u);
  // a 32x32 sprite with a soft round alpha edge and a checker inside
  const TBitmap32 img = MakeImage(32, 32, [](int x, int y) {
    const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
    const double a = std::clamp((16.0 - r) / 3.0, 0.0, 1.0);
    const uint32_t c = ((x / 8 + y / 8) % 2) ? 0xFFE0A0u : 0x4060FFu;
    return uint32_t(std::lround(a * 255)) << 24 | c;
  });
  const int tex = d_.CreateImageTexture(img);
  ASSERT_GE(tex, 0);
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 0, 0, 20, 20, 1, 1, 0, 1);
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 16, 16, 140, 60, 2, 2, 0, 1);
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 16, 16, 260, 60, 3, 1.5, std::numbers::pi / 6, 1);
  DrawTextureTransformed(d_, tex, 0x0000FF, 16, 16, 380, 60, 2, 2, 0, 1);   // red blend
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 16, 16, 500, 60, 2, 2, 0, 0.4);  // alpha
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 16, 16, 100, 250, -2, 2, -1.0, 1);  // mirrored
  d_.SetInterpolation(false);
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 16, 16, 260, 250, 4, 4, 0.3, 1);
  d_.SetInterpolation(true);
  DrawTextureTransformed(d_, tex, 0xFFFFFF, 16, 16, 460, 250, 4, 4, 0.3, 1);
  for (int i = 0; i < 16; ++i)
    DrawTextureTransformed(d_, tex, 0x00FF00 + i * 0x10, 0, 0, 20 + i * 38, 400, 1, 1, 0,
                           (i + 1) / 16.0);
  EXPECT_TRUE(MatchesGolden(Capture(), "textured_quads"));
}

TEST_F(RenderDeviceTest, GoldenBlendModes) {
  // a gradient background, then each blend mode with a sprite and a translucent rectangle
  for (int y = 0; y < 480; y += 16)
    for (int x = 0; x < 640; x += 16)
      FillRect(d_, x, y, x + 16, y + 16,
               0xFF000000u | uint32_t(x * 255 / 640) << 16 | uint32_t(y * 255 / 480) << 8 | 0x60);
  const TBitmap32 img = MakeImage(32, 32, [](int x, int y) {
    return uint32_t(x * 8) << 24 | uint32_t(255 - y * 8) << 16 | uint32_t(y * 8) << 8 | 0x80;
  });
  const int tex = d_.CreateImageTexture(img);
  for (int mode = 0; mode < 4; ++mode) {
    d_.SetBlendMode(mode);
    DrawTextureTransformed(d_, tex, 0xFFFFFF, 0, 0, 20 + mode * 150, 20, 4, 4, 0, 1);
    FillRect(d_, 20 + mode * 150, 160, 140 + mode * 150, 220, 0xA0FFC040u);
  }
  int i = 0;
  for (int s = 1; s <= 11; s += 2)
    for (int t = 1; t <= 11; t += 2, ++i) {
      d_.SetBlendFactors(s, t);
      DrawTextureTransformed(d_, tex, 0xFFFFFF, 0, 0, 20 + (i % 12) * 50, 260 + (i / 12) * 70, 1.4,
                             1.8, 0, 1);
    }
  d_.SetBlendMode(0);
  EXPECT_TRUE(MatchesGolden(Capture(), "blend_modes"));
}

TEST_F(RenderDeviceTest, GoldenFog) {
  d_.Clear(0xFF000000u);
  d_.Set3DMode(true);
  d_.SetPerspective(false);
  d_.Set2DProjection(0, 0, 640, 480, 0);
  d_.ClearDepth();
  const TBitmap32 img = MakeImage(32, 32, [](int x, int y) {
    return ((x / 4 + y / 4) % 2) ? 0xFFFFFFFFu : 0xFF2080FFu;
  });
  const int tex = d_.CreateImageTexture(img);
  d_.SetFog(true, 0x808080, 15800, 16200);
  for (int i = 0; i < 10; ++i) {
    d_.SetDepth(-250 + i * 50);
    DrawTextureTransformed(d_, tex, 0xFFFFFF, 0, 0, 20 + i * 60, 40, 1.6, 4, 0, 1);
    FillRect(d_, 20 + i * 60, 220, 70 + i * 60, 300, 0xFFFFFF00u);
  }
  d_.SetFog(false, 0, 0, 1);
  d_.Set3DMode(false);
  d_.SetPerspective(true);
  d_.Set2DProjection(0, 0, 640, 480, 0);
  EXPECT_TRUE(MatchesGolden(Capture(), "fog"));
}

}  // namespace
