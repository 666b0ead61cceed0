// What WAV emitters sound like: each test plays through OpenAL Soft's file writer and
// measures the rendered file. The writer renders in real time, so where a change lands
// in the file depends on the machine's load: the tests judge the order, the levels and
// the pitch of the steady stretches of the render and the length of what was heard,
// never the moment a change happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio_harness.h"

namespace fnatest {
namespace {

std::vector<Segment> WithoutLeadingSilence(std::vector<Segment> segments) {
  while (!segments.empty() && segments.front().Silent()) segments.erase(segments.begin());
  return segments;
}

std::vector<Segment> Sounding(const std::vector<Segment>& segments) {
  std::vector<Segment> out;
  for (const Segment& s : segments) {
    if (!s.Silent()) out.push_back(s);
  }
  return out;
}

// Expects the steady stretches to have these levels relative to the first (0 = silent).
void ExpectLevels(const std::vector<Segment>& all, const std::vector<double>& expected,
                  double tolerance) {
  std::vector<Segment> segments = WithoutLeadingSilence(all);
  ASSERT_EQ(segments.size(), expected.size()) << Describe(all);
  double reference = segments[0].Level();
  ASSERT_GT(reference, 0.05) << Describe(all);
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == 0) {
      EXPECT_TRUE(segments[i].Silent()) << i << ": " << Describe(all);
    } else {
      EXPECT_NEAR(segments[i].Level() / reference, expected[i], tolerance)
          << i << ": " << Describe(all);
    }
  }
}

TEST(AudioPlayback, ASoundRendersForItsLength) {
  std::string wav = SineWav("length.wav", 0.4);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(wav.c_str());
  ASSERT_EQ(id, 0);
  s.SleepUntil(0.1);
  EXPECT_EQ(L.Play(id), 1);
  EXPECT_EQ(L.IsPlaying(id), 1);
  EXPECT_TRUE(s.WaitFor([&] { return L.IsPlaying(id) == 0; }, 2));
  s.SleepUntil(s.Now() + 0.1);
  Render r = s.Finish();
  double first = r.FirstSound();
  ASSERT_GE(first, 0);  // how soon it starts is the benchmark's business
  EXPECT_NEAR(r.Audible(), 0.4, 0.01);
  EXPECT_NEAR(r.LastSound() - first, 0.4, 0.01);
  EXPECT_NEAR(r.CrossingRate(first + 0.05, first + 0.35), 880, 15);
}

TEST(AudioPlayback, GroupAndMasterVolumesScaleTheGain) {
  std::string wav = SineWav("groups.wav", 2.0);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(wav.c_str());
  ASSERT_EQ(L.SetType(id, 3), 1);  // groups 1 and 2
  s.SleepUntil(0.1);
  L.Play(id);
  s.Advance(id, 0.3);
  L.SetGroupVolume(2, 0.5);
  s.Advance(id, 0.3);
  L.SetGroupVolume(0, 0.5);  // the listener: every source
  s.Advance(id, 0.3);
  L.SetGroupVolume(3, 0);    // not a group of this emitter: no change
  s.Advance(id, 0.3);
  L.SetGroupVolume(1, 0);
  s.Advance(id, 0.3);
  EXPECT_EQ(L.GetVolume(id), 1);  // group volumes leave the emitter's own volume alone
  Render r = s.Finish();
  ExpectLevels(r.LevelSegments(), {1, 0.5, 0.25, 0}, 0.03);
}

TEST(AudioPlayback, PauseIsSilentAndPlayResumes) {
  std::string wav = SineWav("pause.wav", 0.6);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(wav.c_str());
  s.SleepUntil(0.1);
  L.Play(id);
  s.Advance(id, 0.2);
  EXPECT_EQ(L.Pause(id), 1);
  EXPECT_EQ(L.IsPlaying(id), 0);
  double at = L.GetPlayOffset(id);
  EXPECT_GE(at, 0.2);
  EXPECT_LT(at, 0.5);
  s.SleepUntil(s.Now() + 0.3);
  EXPECT_EQ(L.GetPlayOffset(id), at);
  L.Play(id);  // resumes where it paused
  EXPECT_TRUE(s.WaitFor([&] { return L.IsPlaying(id) == 0; }, 2));
  s.SleepUntil(s.Now() + 0.2);
  L.Play(id);  // a finished sound plays again from the start
  s.SleepUntil(s.Now() + 0.15);
  EXPECT_EQ(L.Stop(id), 1);
  EXPECT_EQ(L.IsPlaying(id), 0);
  s.SleepUntil(s.Now() + 0.15);
  Render r = s.Finish();
  std::vector<Segment> sounding = Sounding(r.LevelSegments());
  ASSERT_EQ(sounding.size(), 3u) << Describe(r.LevelSegments());
  // The pause neither lost nor repeated anything: the sound was heard once in full.
  double split = (sounding[1].end + sounding[2].start) / 2;
  EXPECT_NEAR(r.Audible(0, split), 0.6, 0.02);
  EXPECT_LT(r.Audible(split), 0.3);  // stopped early
}

TEST(AudioPlayback, FadesMoveTheVolumeLinearlyToTheTarget) {
  std::string wav = SineWav("fade.wav", 5.0);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(wav.c_str());
  auto volume = [&] { return L.GetVolume(id); };
  s.SleepUntil(0.1);
  L.Play(id);
  s.Advance(id, 0.2);
  EXPECT_EQ(L.FadeVolume(id, 0, 0.3), 1);
  // The volume passes through the values between, then is exactly the target.
  bool between = false;
  EXPECT_TRUE(s.WaitFor([&] {
    double v = volume();
    between = between || (v > 0.1 && v < 0.9);
    return v == 0;
  }, 3));
  EXPECT_TRUE(between);
  EXPECT_EQ(L.IsPlaying(id), 1);  // faded out, not stopped
  s.Advance(id, 0.2);

  EXPECT_EQ(L.FadeVolume(id, 1, 0), 1);  // no duration: the target on the next tick
  EXPECT_TRUE(s.WaitFor([&] { return volume() == 1; }, 1));
  s.Advance(id, 0.2);

  // A second fade starts from the volume the first one reached.
  L.FadeVolume(id, 0, 1.0);
  EXPECT_TRUE(s.WaitFor([&] { return volume() < 0.8; }, 3));
  double reached = volume();
  L.FadeVolume(id, 1, 0.5);
  double start = volume();
  EXPECT_LE(start, reached);
  EXPECT_GT(start, reached - 0.1);
  double next = start;
  EXPECT_TRUE(s.WaitFor([&] { return (next = volume()) != start; }, 1));
  EXPECT_GT(next, start);
  EXPECT_LT(next, start + 0.15);  // one step up from there, not a jump
  // A set volume holds only until the fade's next step.
  L.SetVolume(id, 0.1);
  EXPECT_TRUE(s.WaitFor([&] { return volume() > 0.5; }, 1));
  EXPECT_TRUE(s.WaitFor([&] { return volume() == 1; }, 3));
  s.Advance(id, 0.2);
  Render r = s.Finish();
  std::vector<Segment> segments = WithoutLeadingSilence(r.LevelSegments());
  ASSERT_GE(segments.size(), 4u) << Describe(segments);
  double full = segments[0].Level();
  auto silent = std::find_if(segments.begin(), segments.end(),
                             [](const Segment& x) { return x.Silent(); });
  ASSERT_NE(silent, segments.end()) << Describe(segments);
  // Back at full volume at once, before the next fade begins.
  EXPECT_NEAR(r.RmsBoth(silent->end + 0.04, silent->end + 0.12) / full, 1.0, 0.04)
      << Describe(segments);
  double last = r.LastSound();
  EXPECT_NEAR(r.RmsBoth(last - 0.12, last - 0.02) / full, 1.0, 0.04) << Describe(segments);
  // Between full volume and silence the level falls steadily.
  double before = r.RmsBoth(segments[0].end - 0.02, segments[0].end);
  double during = r.RmsBoth(segments[0].end + 0.1, segments[0].end + 0.12);
  EXPECT_LT(during, before);
  EXPECT_GT(during, 0.01);
}

TEST(AudioPlayback, PanningPlacesTheSoundBetweenTheSpeakers) {
  std::string wav = SineWav("pan.wav", 2.0);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(wav.c_str());
  s.SleepUntil(0.1);
  EXPECT_EQ(L.SetPanning(id, -0.5), 1);
  L.Play(id);
  s.Advance(id, 0.3);
  L.SetPanning(id, 0.5);
  s.Advance(id, 0.3);
  // Beyond the range: treated as 1, the centre (unclamped, 1.5 would be hard left).
  L.SetPanning(id, 1.5);
  s.Advance(id, 0.3);
  L.SetPanning(id, -0.1);
  s.Advance(id, 0.3);
  Render r = s.Finish();
  std::vector<Segment> seg = Sounding(r.LevelSegments());
  ASSERT_EQ(seg.size(), 4u) << Describe(seg);
  EXPECT_GT(seg[0].a, 8 * seg[0].b);
  EXPECT_GT(seg[1].b, 8 * seg[1].a);
  EXPECT_NEAR(seg[2].a / seg[2].b, 1.0, 0.05);
  EXPECT_GT(seg[3].a / seg[3].b, 1.2);
  EXPECT_LT(seg[3].a / seg[3].b, seg[0].a / seg[0].b / 2);
}

TEST(AudioPlayback, ThreeDimensionalPlacementFollowsSourceAndListener) {
  std::string wav = SineWav("space.wav", 2.5);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(wav.c_str());
  EXPECT_EQ(L.Set3DMode(id, 1), 1);
  EXPECT_EQ(L.SetPosition(id, -1, 0, 0), 1);  // left, at the reference distance
  s.SleepUntil(0.1);
  L.Play(id);
  s.Advance(id, 0.3);
  L.SetPosition(id, -2, 0, 0);  // twice as far
  s.Advance(id, 0.3);
  EXPECT_EQ(L.SetListenerPosition(-4, 0, 0), 1);  // now the source is to the right
  s.Advance(id, 0.3);
  EXPECT_EQ(L.SetDistFactor(id, 0), 1);  // no attenuation with distance
  s.Advance(id, 0.3);
  // Facing +z turns the listener around: the source is on the left again.
  EXPECT_EQ(L.SetListenerDirection(0, 0, 1, 0, 1, 0), 1);
  s.Advance(id, 0.3);
  EXPECT_EQ(L.Set3DMode(id, 0), 1);  // back at the listener itself
  s.Advance(id, 0.3);
  Render r = s.Finish();
  std::vector<Segment> seg = Sounding(r.LevelSegments());
  ASSERT_EQ(seg.size(), 6u) << Describe(seg);
  double near = seg[0].a;
  EXPECT_GT(seg[0].a, 8 * seg[0].b);
  EXPECT_NEAR(seg[1].a / near, 0.5, 0.03);  // inverse distance
  EXPECT_GT(seg[1].a, 8 * seg[1].b);
  EXPECT_NEAR(seg[2].b / near, 0.5, 0.03);
  EXPECT_GT(seg[2].b, 8 * seg[2].a);
  EXPECT_NEAR(seg[3].b / near, 1.0, 0.03);
  EXPECT_NEAR(seg[4].a / near, 1.0, 0.03);
  EXPECT_GT(seg[4].a, 8 * seg[4].b);
  EXPECT_NEAR(seg[5].a / seg[5].b, 1.0, 0.05);
}

TEST(AudioPlayback, PitchScalesTheFrequency) {
  std::string wav = SineWav("pitch.wav", 2.5, 440);
  const Library& L = Lib();
  Session s;
  double id = L.CreateEmitter(wav.c_str());
  s.SleepUntil(0.1);
  L.Play(id);
  s.Advance(id, 0.3);  // seconds of the file: at pitch 2 they pass twice as fast
  EXPECT_EQ(L.SetPitch(id, 2), 1);
  s.Advance(id, 0.6);
  L.SetType(id, 1);  // group pitch factors are 1: the emitter pitch stays
  s.Advance(id, 0.6);
  L.SetPitch(id, 0.5);
  s.Advance(id, 0.15);
  Render r = s.Finish();
  std::vector<Segment> seg = r.PitchSegments();
  ASSERT_EQ(seg.size(), 3u) << Describe(seg);
  EXPECT_NEAR(seg[0].a, 880, 20);  // zero crossings: twice the frequency
  EXPECT_NEAR(seg[1].a, 1760, 30);
  EXPECT_NEAR(seg[2].a, 440, 15);
}

TEST(AudioPlayback, LoopingFlagIsAnyNonZeroButTrackPlayTruncates) {
  std::string wav = SineWav("loopflag.wav", 0.2);
  const Library& L = Lib();
  Session s;
  double a = L.CreateEmitter(wav.c_str());
  EXPECT_EQ(L.SetLooping(a, 0.5), 1);
  s.SleepUntil(0.1);
  L.Play(a);
  s.SleepUntil(0.7);
  EXPECT_EQ(L.IsPlaying(a), 1);
  L.Stop(a);
  s.SleepUntil(0.9);
  double b = L.TrackPlay(-1, wav.c_str(), 0.5, 0);  // 0.5 truncates to "no loop"
  EXPECT_EQ(b, 1);
  EXPECT_TRUE(s.WaitFor([&] { return L.IsPlaying(b) == 0; }, 2));
  s.SleepUntil(s.Now() + 0.1);
  Render r = s.Finish();
  std::vector<Segment> seg = Sounding(r.LevelSegments());
  ASSERT_EQ(seg.size(), 2u) << Describe(seg);
  EXPECT_GT(seg[0].Length(), 0.45);  // more than twice the file
  EXPECT_LT(r.LongestSilence(seg[0].start, seg[0].end), 0.005);  // the loop has no gap
  EXPECT_NEAR(r.Audible(seg[1].start - 0.05), 0.2, 0.01);
}

TEST(AudioPlayback, EmittersOfOneFileShareItsSamples) {
  std::string wav = SineWav("shared.wav", 1.5);
  std::string upper = WorkDir() + "/SHARED.wav";  // another name for the same file
  const Library& L = Lib();
  Session s;
  double a = L.CreateEmitter(wav.c_str());
  double b = L.CreateEmitter(wav.c_str());
  double c = L.CreateEmitter(upper.c_str());
  ASSERT_EQ(c, 2);
  s.SleepUntil(0.1);
  L.Play(a);
  L.Play(b);  // in step with a: twice the level
  s.Advance(b, 0.3);
  EXPECT_EQ(L.DestroyEmitter(a), 1);  // b keeps playing from the shared samples
  EXPECT_EQ(L.IsPlaying(b), 1);
  s.Advance(b, 0.3);
  EXPECT_EQ(L.DestroyEmitter(b), 1);
  L.Play(c);  // the other name has samples of its own
  s.Advance(c, 0.3);
  EXPECT_EQ(L.DestroyEmitter(c), 1);
  s.SleepUntil(s.Now() + 0.2);
  double d = L.CreateEmitter(wav.c_str());  // loaded afresh after the last user went
  EXPECT_EQ(d, 0);
  L.Play(d);
  s.Advance(d, 0.3);
  Render r = s.Finish();
  ExpectLevels(r.LevelSegments(), {1, 0.5, 0, 0.5}, 0.05);
}

}  // namespace
}  // namespace fnatest
