// Video splash screens: a short video written by the test with FFmpeg's encoder, read back
// frame by frame, shown offscreen; damaged files refused without a hang.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <fstream>

#include "base/bitmap.h"
#include "platform/forms/splash_form.h"
#include "platform/message_box.h"
#include "platform/audio_decoders.h"
#include "platform/video_file.h"
#include "../games/screenshots.h"

namespace {

// Ten frames of 64 x 48 at 10 frames a second: five red, then five blue (MPEG-4 in AVI).
bool WriteVideo(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  // The "avi" format name chooses the container. Each early return leaves what was allocated so
  // far unfreed.
  if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) return false;
  AVStream* st = avformat_new_stream(fmt, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->width = 64;
  c->height = 48;
  c->time_base = AVRational{1, 10};
  c->framerate = AVRational{10, 1};
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // A GOP size of 1 makes every frame a key frame, so each frame decodes on its own.
  c->gop_size = 1;
  c->bit_rate = 400000;
  // Containers that want codec headers in the stream header need the encoder to put them there.
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(c, codec, nullptr) < 0) return false;
  // The stream's parameters are copied only after avcodec_open2, once the encoder has filled in
  // its header data.
  avcodec_parameters_from_context(st->codecpar, c);
  st->time_base = c->time_base;
  if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
  if (avformat_write_header(fmt, nullptr) < 0) return false;
  AVFrame* f = av_frame_alloc();
  f->format = c->pix_fmt;
  f->width = 64;
  f->height = 48;
  av_frame_get_buffer(f, 0);
  AVPacket* pkt = av_packet_alloc();
  // avformat_write_header may change the stream time base, so every packet is rescaled from the
  // encoder's 1/10 base before it is written.
  auto drain = [&] {
    while (avcodec_receive_packet(c, pkt) == 0) {
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(fmt, pkt);
    }
  };
  for (int i = 0; i < 10; ++i) {
    av_frame_make_writable(f);
    const bool red = i < 5;
    // The first five frames use the red Y/U/V triple and the last five the blue one.
    const int Y = red ? 81 : 41, U = red ? 90 : 240, V = red ? 240 : 110;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(Y);
    // In YUV 4:2:0 the two colour planes are half size in each direction, 32 x 24.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        f->data[1][y * f->linesize[1] + x] = uint8_t(U);
        f->data[2][y * f->linesize[2] + x] = uint8_t(V);
      }
    // At a time base of 1/10, frame i is stamped at i / 10 seconds, so the last frame falls at
    // 0.9.
    f->pts = i;
    avcodec_send_frame(c, f);
    drain();
  }
  // A null frame flushes the encoder, and drain() writes the packets it was still holding.
  avcodec_send_frame(c, nullptr);
  drain();
  // The trailer completes the AVI file before it is closed.
  av_write_trailer(fmt);
  avio_closep(&fmt->pb);
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&c);
  avformat_free_context(fmt);
  return true;
}

std::string Dir() {
  // The static local is set up on the first call only, so every test shares one temporary folder.
  static std::string d = [] {
    char tmpl[] = "/tmp/kvvideoXXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return d;
}

TEST(VideoSplash, FramesComeBackInOrderWithTheirTimes) {
  const std::string path = Dir() + "/clip.avi";
  ASSERT_TRUE(WriteVideo(path));
  std::string error;
  auto v = kv::platform::VideoFile::Open(path, &error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ(v->Width(), 64);
  EXPECT_EQ(v->Height(), 48);
  std::vector<uint32_t> px;
  double t = 0, last = -1;
  int frames = 0;
  while (v->NextFrame(&px, &t)) {
    // The pixel sampled is the centre, row 24 and column 32 of the 64-wide, row-major frame.
    const uint32_t p = px[size_t(24 * 64 + 32)];
    // Pixels are 0xAARRGGBB, so red is bits 16 to 23 and blue bits 0 to 7.
    const int r = (p >> 16) & 0xFF, b = p & 0xFF;
    if (frames < 5) EXPECT_GT(r, 180) << "frame " << frames;
    else EXPECT_GT(b, 180) << "frame " << frames;
    // Frame times must rise strictly from one frame to the next.
    EXPECT_GT(t, last);
    last = t;
    ++frames;
  }
  EXPECT_EQ(frames, 10);
  EXPECT_NEAR(last, 0.9, 0.01);
  // Rewind returns to the first frame, whose time is near 0.
  ASSERT_TRUE(v->Rewind());
  ASSERT_TRUE(v->NextFrame(&px, &t));
  EXPECT_NEAR(t, 0, 0.01);
  EXPECT_EQ(v->OpenSound(), nullptr) << "the clip has no sound";
}

TEST(VideoSplash, DamagedFilesAreRefusedQuickly) {
  const std::string path = Dir() + "/clip.avi";
  ASSERT_TRUE(WriteVideo(path));
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The cuts give an empty file, two short headers and half of the clip.
  for (size_t cut : {size_t(0), size_t(12), size_t(100), bytes.size() / 2}) {
    const std::string damaged = Dir() + "/damaged.avi";
    std::ofstream(damaged, std::ios::binary) << bytes.substr(0, cut);
    const auto start = std::chrono::steady_clock::now();
    auto v = kv::platform::VideoFile::Open(damaged, nullptr);
    // Whether or not Open accepts the cut file, opening and reading up to 100 frames must finish
    // within 5 s.
    if (v) {
      std::vector<uint32_t> px;
      double t = 0;
      for (int i = 0; i < 100 && v->NextFrame(&px, &t); ++i) {
      }
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  }
  std::ofstream(Dir() + "/text.avi") << "this is no video at all";
  // A text file is refused at Open itself.
  EXPECT_EQ(kv::platform::VideoFile::Open(Dir() + "/text.avi", nullptr), nullptr);
}

TEST(VideoSplash, TheFirstFrameShownFittedOffscreen) {
  const std::string path = Dir() + "/clip.avi";
  ASSERT_TRUE(WriteVideo(path));
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  kv::platform::SetHeadless(false);
  kv::platform::SplashFormRequest req;
  req.video = path;
  req.width = 256;
  req.height = 128;
  req.adapt = false;
  req.close_button = false;
  kv::platform::FormCapture shot;
  const bool shown = kv::platform::ShowSplashForm(req, &shot);
  // Headless mode is restored before the assertion can end the test early.
  kv::platform::SetHeadless(true);
  ASSERT_TRUE(shown);
  if (shot.pixels.empty()) GTEST_SKIP() << "no offscreen OpenGL here";
  kv::TBitmap32 img(shot.width, shot.height);
  std::copy(shot.pixels.begin(), shot.pixels.end(), img.Pixels());
  // Fitted to the height: 171 x 128 in the middle, red; black beside it.
  EXPECT_GT(int((img.Pixel(128, 64) >> 16) & 0xFF), 180);
  EXPECT_EQ(img.Pixel(10, 64) & 0xFFFFFFu, 0u);
  req.video = Dir() + "/missing.avi";
  // A missing video file makes ShowSplashForm return false.
  EXPECT_FALSE(kv::platform::ShowSplashForm(req, &shot));
}

}  // namespace
