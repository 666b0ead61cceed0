// Decoded samples packed to 16-bit PCM: the same numbers libvorbisfile's own packing
// gives, sample for sample, including the rounding of halves, the ends of the range and
// values that are out of range or not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "audio_harness.h"
#include "pcm16.h"

namespace fnatest {
namespace {

TEST(Pcm16, PacksEachSampleAsTheDecoderLibraryDoes) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int16_t out;
  };
  const Case cases[] = {
      {0.f, 0},
      {-0.f, 0},
      {0.5f / 32768, 0},      // halves go to the even neighbour
      {1.5f / 32768, 2},
      {2.5f / 32768, 2},
      {-0.5f / 32768, 0},
      {-1.5f / 32768, -2},
      {0.6f / 32768, 1},
      {12345.4f / 32768, 12345},
      {32767.f / 32768, 32767},
      {1.f, 32767},           // 32768 is held to the top
      {-1.f, -32768},
      {2.f, 32767},
      {-2.f, -32768},
      {1e10f, -32768},        // out of the integers' range: the lowest integer, held
      {-1e10f, -32768},
      {inf, -32768},
      {-inf, -32768},
      {nan, -32768},
  };
  const size_t n = sizeof cases / sizeof cases[0];
  // Every case at every position of a run of frames, so that both the vector steps and
  // the single samples after them see it; mono, stereo (each side) and three channels.
  for (int channels : {1, 2, 3}) {
    for (size_t at = 0; at < 11; ++at) {
      for (size_t k = 0; k < n; ++k) {
        const long frames = 11;
        std::vector<std::vector<float>> data(size_t(channels), std::vector<float>(frames, 0.25f));
        const int side = int(k % size_t(channels));
        data[size_t(side)][at] = cases[k].in;
        std::vector<const float*> pcm;
        for (auto& c : data) pcm.push_back(c.data());
        std::vector<int16_t> out(size_t(frames * channels), 7);
        fna::PackPcm16(pcm.data(), channels, frames, out.data());
        for (long f = 0; f < frames; ++f) {
          for (int c = 0; c < channels; ++c) {
            const int16_t want = (size_t(f) == at && c == side) ? cases[k].out : 8192;
            ASSERT_EQ(out[size_t(f * channels + c)], want)
                << "input " << cases[k].in << ", " << channels << " channels, frame " << f;
          }
        }
      }
    }
  }
}

// Whole streams read through ReadPcm16 and through ov_read, in the buffer sizes the
// library uses and in odd ones, give the same bytes and the same return values.
TEST(Pcm16, ReadsWholeStreamsAsTheDecoderLibraryDoes) {
  const std::string files[] = {
      SineOgg("pcm16_mono.ogg", 1.3, 440.0, 1, 0.5),
      SineOgg("pcm16_stereo.ogg", 1.3, 330.0, 2, 0.5),
      // Loud enough that the decoded wave overshoots and is held at the ends.
      SineOgg("pcm16_loud.ogg", 0.7, 1000.0, 2, 1.0),
  };
  for (const std::string& file : files) {
    for (long chunk : {65536L, 4000L, 6L}) {
      OggVorbis_File a, b;
      ASSERT_EQ(ov_fopen(file.c_str(), &a), 0) << file;
      ASSERT_EQ(ov_fopen(file.c_str(), &b), 0) << file;
      std::vector<char> want(size_t(chunk) + 8), got(size_t(chunk) + 8);
      long total = 0;
      for (;;) {
        int link_a = -1, link_b = -1;
        const long ra = ov_read(&a, want.data(), int(chunk), 0, 2, 1, &link_a);
        const long rb = fna::ReadPcm16(&b, reinterpret_cast<int16_t*>(got.data()), chunk, &link_b);
        ASSERT_EQ(rb, ra) << file << " chunk " << chunk << " at byte " << total;
        ASSERT_EQ(link_b, link_a);
        if (ra <= 0) break;
        ASSERT_EQ(std::memcmp(want.data(), got.data(), size_t(ra)), 0)
            << file << " chunk " << chunk << " at byte " << total;
        total += ra;
      }
      EXPECT_GT(total, 44100) << file;
      ov_clear(&a);
      ov_clear(&b);
    }
  }
}

}  // namespace
}  // namespace fnatest
