// Streamed Ogg Vorbis emitters: the streaming thread keeps their queues filled, loops
// them, and the exports seek, pause and report positions. As with the WAV tests, the
// render is judged by what it holds, not by when a change landed in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "audio_harness.h"

namespace fnatest {
namespace {

std::vector<Segment> Sounding(const std::vector<Segment>& segments) {
  std::vector<Segment> out;
  for (const Segment& s : segments) {
    if (!s.Silent()) out.push_back(s);
  }
  return out;
}

TEST(AudioStream, PlaysToItsEndAndStillCountsAsPlayingUntilStopped) {
  std::string ogg = SineOgg("once.ogg", 0.4);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(ogg.c_str());
  ASSERT_EQ(id, 0);
  EXPECT_EQ(L.IsPlaying(id), 0);
  s.SleepUntil(0.1);
  EXPECT_EQ(L.Play(id), 1);
  EXPECT_TRUE(s.WaitFor([&] { return L.GetPlayOffset(id) > 0.39; }, 2));
  s.SleepUntil(s.Now() + 0.2);
  EXPECT_EQ(L.IsPlaying(id), 1);  // ran out of data, was never paused or stopped
  EXPECT_NEAR(L.GetPlayOffset(id), 0.4, 0.01);
  L.Play(id);  // a stream that played to its end starts again
  EXPECT_TRUE(s.WaitFor([&] { return L.GetPlayOffset(id) > 0.39; }, 2));
  s.SleepUntil(s.Now() + 0.1);
  EXPECT_EQ(L.Stop(id), 1);
  EXPECT_EQ(L.IsPlaying(id), 0);
  EXPECT_EQ(L.GetPlayOffset(id), 0);
  Render r = s.Finish();
  std::vector<Segment> seg = Sounding(r.LevelSegments());
  ASSERT_EQ(seg.size(), 2u) << Describe(r.LevelSegments());
  double split = (seg[0].end + seg[1].start) / 2;
  EXPECT_NEAR(r.Audible(0, split), 0.4, 0.01);
  EXPECT_NEAR(r.Audible(split), 0.4, 0.01);
  EXPECT_NEAR(r.CrossingRate(seg[0].start + 0.05, seg[0].end - 0.05), 880, 15);
}

TEST(AudioStream, LoopingStreamKeepsPlayingWithoutGaps) {
  struct Case {
    const char* name;
    double seconds;
    int channels;
    int rate;
  };
  // Shorter than one buffer, several buffers long, and at another sample rate.
  for (Case c : {Case{"loop-short.ogg", 0.25, 1, 44100}, Case{"loop-long.ogg", 0.7, 2, 44100},
                 Case{"loop-22k.ogg", 0.3, 1, 22050}}) {
    SCOPED_TRACE(c.name);
    std::string ogg = SineOgg(c.name, c.seconds, 440, c.channels, 0.5, c.rate);
    const Library& L = Lib();
    Session s;
    s.SleepUntil(0.1);
    double id = L.TrackPlay(-1, ogg.c_str(), 1, 0);
    ASSERT_EQ(id, 0);
    double maxOffset = 0;
    while (s.Now() < 1.6) {
      maxOffset = std::max(maxOffset, L.GetPlayOffset(id));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(L.IsPlaying(id), 1);
    EXPECT_LE(maxOffset, c.seconds);  // the position wraps with the loop
    EXPECT_GT(maxOffset, c.seconds - 0.1);
    Render r = s.Finish();
    double first = r.FirstSound();
    ASSERT_GE(first, 0);
    // Closing the device may leave a period of silence at the very end.
    double last = r.LastSound();
    EXPECT_LT(r.LongestSilence(first, last), 0.005);
    EXPECT_GT(last, r.Seconds() - 0.15);
    EXPECT_GT(last - first, 1.0);
  }
}

TEST(AudioStream, SeekingMovesThePlayPosition) {
  std::string ogg = SineOgg("seek.ogg", 1.2);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(ogg.c_str());
  EXPECT_EQ(L.SetPlayOffset(id, 100), 0);  // beyond the end: nothing changes
  EXPECT_EQ(L.SetPlayOffset(id, -1), 0);
  EXPECT_EQ(L.GetPlayOffset(id), 0);
  s.SleepUntil(0.1);
  L.Play(id);
  s.Advance(id, 0.2);
  double before = L.GetPlayOffset(id);
  EXPECT_LT(before, 0.5);
  EXPECT_EQ(L.SetPlayOffset(id, 0.8), 1);
  EXPECT_NEAR(L.GetPlayOffset(id), 0.8, 0.03);
  EXPECT_TRUE(s.Advance(id, 0.2));  // and goes on from there
  EXPECT_TRUE(s.WaitFor([&] { return L.GetPlayOffset(id) > 1.19; }, 2));
  s.SleepUntil(s.Now() + 0.1);
  EXPECT_NEAR(L.GetPlayOffset(id), 1.2, 0.01);
  Render r = s.Finish();
  // What played before the seek, then the last 0.4 s of the file, without a gap.
  EXPECT_NEAR(r.Audible(), before + 0.4, 0.04);
  EXPECT_LT(r.LongestSilence(r.FirstSound(), r.LastSound()), 0.005);
}

TEST(AudioStream, PauseHoldsThePositionAndRewindStartsOver) {
  std::string ogg = SineOgg("pause.ogg", 1.0, 440, 2);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(ogg.c_str());
  s.SleepUntil(0.1);
  L.Play(id);
  s.Advance(id, 0.3);
  EXPECT_EQ(L.Pause(id), 1);
  EXPECT_EQ(L.IsPlaying(id), 0);
  double at = L.GetPlayOffset(id);
  EXPECT_LT(at, 0.6);
  s.SleepUntil(s.Now() + 0.3);
  EXPECT_EQ(L.GetPlayOffset(id), at);
  L.Play(id);
  EXPECT_EQ(L.IsPlaying(id), 1);
  EXPECT_TRUE(s.Advance(id, 0.2));  // on from where it paused
  EXPECT_EQ(L.Rewind(id), 1);  // a playing stream goes on from the start
  EXPECT_LT(L.GetPlayOffset(id), 0.03);
  EXPECT_EQ(L.IsPlaying(id), 1);
  EXPECT_TRUE(s.Advance(id, 0.2));
  L.Pause(id);
  L.SetPlayOffset(id, 0.5);  // seeking a paused stream keeps it paused
  EXPECT_NEAR(L.GetPlayOffset(id), 0.5, 0.01);
  s.SleepUntil(s.Now() + 0.2);
  EXPECT_NEAR(L.GetPlayOffset(id), 0.5, 0.01);
  L.Play(id);
  EXPECT_TRUE(s.Advance(id, 0.2));
  // Stopped, it waits at the start however many ticks pass.
  EXPECT_EQ(L.Stop(id), 1);
  s.SleepUntil(s.Now() + 0.15);
  EXPECT_EQ(L.GetPlayOffset(id), 0);
  L.Play(id);
  EXPECT_LT(L.GetPlayOffset(id), 0.03);
  EXPECT_TRUE(s.Advance(id, 0.2));
  Render r = s.Finish();
  std::vector<Segment> seg = Sounding(r.LevelSegments());
  EXPECT_EQ(seg.size(), 4u) << Describe(r.LevelSegments());
}

TEST(AudioStream, VolumeFadeAndGroupsApplyToStreams) {
  std::string ogg = SineOgg("streamfade.ogg", 2.0);
  const Library& L = Lib();
  Session s;
  s.SleepUntil(0.1);
  double id = L.TrackPlay(-1, ogg.c_str(), 0, 1);
  s.Advance(id, 0.3);
  L.SetGroupVolume(1, 0.5);
  s.Advance(id, 0.3);
  L.FadeVolume(id, 0, 0.2);
  EXPECT_TRUE(s.WaitFor([&] { return L.GetVolume(id) == 0; }, 2));
  s.Advance(id, 0.3);  // still playing, silently
  Render r = s.Finish();
  std::vector<Segment> seg = r.LevelSegments();
  while (!seg.empty() && seg.front().Silent()) seg.erase(seg.begin());
  // Full, half through the group, then (after the fade's ramp) silent.
  ASSERT_GE(seg.size(), 3u) << Describe(seg);
  EXPECT_NEAR(seg[1].Level() / seg[0].Level(), 0.5, 0.03) << Describe(seg);
  EXPECT_TRUE(seg.back().Silent()) << Describe(seg);
  EXPECT_GT(seg.back().Length(), 0.1) << Describe(seg);
}

// Many streams and sounds changed from the caller's thread while the streaming thread
// refills and fades them: nothing may crash, hang or lose an emitter.
TEST(AudioStream, CallerAndStreamingThreadShareStateSafely) {
  std::string oggs[] = {SineOgg("busy1.ogg", 0.3, 330), SineOgg("busy2.ogg", 0.5, 550, 2)};
  std::string wav = SineWav("busy.wav", 0.2);
  const Library& L = Lib();
  Session s;
  std::vector<double> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back(L.TrackPlay(-1, oggs[i % 2].c_str(), 1, 1 << (i % 4)));
    L.SetVolume(ids.back(), 0.05);
  }
  std::mt19937 rng(7);
  int calls = 0;
  const double begin = s.Now();
  while (s.Now() - begin < 1.5 || calls < 100) {
    double id = ids[rng() % ids.size()];
    switch (rng() % 10) {
      case 0: L.FadeVolume(id, (rng() % 10) / 100.0, (rng() % 5) / 10.0); break;
      case 1: L.SetPlayOffset(id, (rng() % 3) / 10.0); break;
      case 2: L.Pause(id); break;
      case 3: L.Play(id); break;
      case 4: L.Rewind(id); break;
      case 5: L.SetGroupVolume(rng() % 5, 0.5); break;
      case 6: {
        EXPECT_EQ(L.DestroyEmitter(id), 1);
        double fresh = L.CreateEmitter((rng() % 2) ? wav.c_str() : oggs[rng() % 2].c_str());
        ASSERT_GE(fresh, 0);
        for (double& x : ids) {
          if (x == id) x = fresh;
        }
        L.SetLooping(fresh, 1);
        L.Play(fresh);
        break;
      }
      case 7: EXPECT_EQ(L.TrackPlay(id, oggs[rng() % 2].c_str(), 1, 2), id); break;
      case 8: EXPECT_GE(L.GetPlayOffset(id), 0); break;
      default: EXPECT_GE(L.GetVolume(id), 0); break;
    }
    ++calls;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  for (double id : ids) EXPECT_EQ(L.DestroyEmitter(id), 1);
}

}  // namespace
}  // namespace fnatest
