// Games that play sounds, run headless with their mix recorded (--audio-out): what a
// player would hear is measured in the recording.
#include <gtest/gtest.h>

#include <fstream>

#include "sound_game.h"

namespace kvtest {
namespace {

// A looped tone starts at step 10 and is stopped at step 40. The printed states and the mix must
// agree on both.
TEST(SoundGames, PlayingThenStoppingIsHeardThenSilent) {
  SoundGame g;
  g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 2.0), ".wav");
  SoundRun run = g.Run("if (t == 10) sound_loop(snd_tone);\n"
                       "if (t == 20) show_debug_message(string(sound_isplaying(snd_tone)));\n"
                       "if (t == 40) sound_stop(snd_tone);\n"
                       "if (t == 41) show_debug_message(string(sound_isplaying(snd_tone)));",
                       60);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "1\n0\n");
  // Sixty steps at 30 a second make 2.0 s, so the recording is exactly as long as the run.
  EXPECT_NEAR(run.mix.Seconds(), 60 * kStep, 0.01);
  // The measured windows stay a step or two clear of each start and stop.
  EXPECT_LT(run.mix.Rms(0, At(10)), 0.0005);
  EXPECT_GT(run.mix.Rms(At(12), At(39)), 0.15);
  EXPECT_LT(run.mix.Rms(At(42), At(60)), 0.0005);
  // The sound starts in the step that played it.
  EXPECT_NEAR(double(run.mix.FirstSound()) / 44100, At(10), 0.005);
}

// Two runs of the same game, each in its own folder, must write byte-identical recordings. The
// size check keeps two empty or failed recordings from passing as equal.
TEST(SoundGames, TheSameRunRecordsTheSameFile) {
  std::vector<uint8_t> first;
  for (int i = 0; i < 2; ++i) {
    SoundGame g;
    g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 0.5), ".wav");
    g.Sound("snd_music", kv::CSound::kBackground, Midi(1.0), ".mid");
    SoundRun run = g.Run("if (t == 3) sound_play(snd_tone); if (t == 5) sound_loop(snd_music);", 45);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_GT(run.bytes.size(), 1000u);
    if (i == 0) first = run.bytes;
    else EXPECT_TRUE(first == run.bytes) << "the two recordings differ";
  }
}

// Each pan is set just before the play in the same step. Channel 0 is left and 1 is right, and
// even a pan of -0.3 must make the louder side at least 1.5 times the other.
TEST(SoundGames, PanPutsTheSoundOnOneSide) {
  struct Case {
    double pan;
    bool left_louder;
  } cases[] = {{-1.0, true}, {1.0, false}, {-0.3, true}};
  for (const Case& c : cases) {
    SoundGame g;
    g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 2.0), ".wav");
    SoundRun run = g.Run("if (t == 2) { sound_pan(snd_tone, " + std::to_string(c.pan) +
                             "); sound_play(snd_tone); }",
                         30);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    double l = run.mix.Rms(At(4), At(28), 0), r = run.mix.Rms(At(4), At(28), 1);
    SCOPED_TRACE("pan " + std::to_string(c.pan));
    EXPECT_GT(l + r, 0.05);
    if (c.left_louder) EXPECT_GT(l, r * 1.5);
    else EXPECT_GT(r, l * 1.5);
  }
  // The stored pan of the resource is applied when the sound is prepared.
  SoundGame g;
  // The arguments after the type are preload, effects, volume and pan, so this resource is stored
  // panned fully right.
  g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 2.0), ".wav", true, 0, 1.0, 1.0);
  SoundRun run = g.Run("if (t == 2) sound_play(snd_tone);", 30);
  EXPECT_GT(run.mix.Rms(At(4), At(28), 1), 4 * run.mix.Rms(At(4), At(28), 0));
}

// Three equal tones play one after another: at full volume from step 2, at volume 0.9 from step
// 20, and fading to 0 over 1000 ms from step 40. Each is measured against the first.
TEST(SoundGames, VolumeAndFadeFollowTheDecibelScale) {
  SoundGame g;
  g.Sound("snd_full", kv::CSound::kNormal, SineWav(440, 3.0), ".wav");
  g.Sound("snd_half", kv::CSound::kNormal, SineWav(440, 3.0), ".wav");
  g.Sound("snd_fade", kv::CSound::kNormal, SineWav(440, 3.0), ".wav");
  SoundRun run = g.Run("if (t == 2) { sound_volume(snd_half, 0.9); sound_play(snd_full); }\n"
                       "if (t == 20) { sound_stop(snd_full); sound_play(snd_half); }\n"
                       "if (t == 40) { sound_stop(snd_half); sound_play(snd_fade); sound_fade(snd_fade, 0, 1000); }",
                       80);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  double full = run.mix.Rms(At(4), At(19));
  double half = run.mix.Rms(At(22), At(39));
  // 0.9 is 960 hundredths of a decibel down: a factor of 10^(-960/2000).
  EXPECT_NEAR(half / full, std::pow(10.0, -0.48), 0.03);
  // The fade goes down evenly in decibels and reaches silence after one second (30
  // steps): half way it is 4800 hundredths down.
  EXPECT_GT(run.mix.Rms(At(40), At(41)) / full, 0.5);
  // Step 55 is 15 steps, half a second, into the fade. 10^-2.4 is about 0.004 of full.
  EXPECT_NEAR(run.mix.Rms(At(55), At(56)) / full, std::pow(10.0, -2.4), 0.002);
  // The fade ends by step 70, so from step 72 the level is under a ten-thousandth of full.
  EXPECT_LT(run.mix.Rms(At(72), At(80)), full * 0.0001);
}

// Normal plays of one sound stack, while looping a second background sound ends the first.
TEST(SoundGames, NormalSoundsOverlapAndBackgroundMusicReplacesItself) {
  SoundGame g;
  g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 2.0, 1, 0.2), ".wav");
  g.Sound("snd_bg1", kv::CSound::kBackground, SineWav(300, 2.0), ".wav");
  g.Sound("snd_bg2", kv::CSound::kBackground, SineWav(500, 2.0), ".wav");
  SoundRun run = g.Run("if (t == 2) sound_play(snd_tone);\n"
                       "if (t == 10) sound_stop(snd_tone);\n"
                       "if (t == 12) { sound_play(snd_tone); sound_play(snd_tone); sound_play(snd_tone); }\n"
                       "if (t == 30) sound_stop_all();\n"
                       "if (t == 32) sound_loop(snd_bg1);\n"
                       "if (t == 40) sound_loop(snd_bg2);\n"
                       "if (t == 42) show_debug_message(string(sound_isplaying(snd_bg1)) + string(sound_isplaying(snd_bg2)));",
                       45);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // One play peaks at 0.2 on both sides; three started in the same step add up in phase.
  EXPECT_NEAR(run.mix.Peak(At(4), At(9)), 0.2, 0.005);
  // 3 × 0.2 = 0.6, so each play of the tone gets its own voice.
  EXPECT_NEAR(run.mix.Peak(At(14), At(29)), 0.6, 0.01);
  // snd_bg2, looped at step 40, displaced snd_bg1, so only the second reports playing.
  EXPECT_EQ(run.result.out, "01\n");
}

// Each of the seven effect bits is tried alone against one dry recording, and each must change the
// mix by more than 0.01 RMS.
TEST(SoundGames, EffectsChangeTheSignal) {
  // The same tone with and without each effect: the recordings differ audibly.
  const int effects[] = {1, 2, 4, 8, 16, 32, 64};
  SoundGame dry;
  dry.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 1.5), ".wav");
  SoundRun plain = dry.Run("if (t == 2) sound_play(snd_tone);", 45);
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  for (int e : effects) {
    SCOPED_TRACE("effect " + std::to_string(e));
    SoundGame g;
    g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 1.5), ".wav");
    // The gargle settings are applied in every case, so the cases differ only in the effect bit.
    SoundRun run = g.Run("if (t == 2) { sound_effect_set(snd_tone, " + std::to_string(e) +
                             "); sound_effect_gargle(snd_tone, 30, 1); sound_play(snd_tone); }",
                         45);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // Both runs last 45 steps, so the sample counts must match before the recordings are compared
    // sample by sample.
    ASSERT_EQ(run.mix.s.size(), plain.mix.s.size());
    double diff = 0;
    for (size_t i = 0; i < run.mix.s.size(); ++i) {
      // Dividing by 32768 puts the difference on a scale where full scale is 1.
      double d = (run.mix.s[i] - plain.mix.s[i]) / 32768.0;
      diff += d * d;
    }
    diff = std::sqrt(diff / double(run.mix.s.size()));
    EXPECT_GT(diff, 0.01) << "effect " << e << " left the signal as it was";
  }
}

TEST(SoundGames, MidiAndMp3AreHeard) {
  SoundGame g;
  std::vector<uint8_t> mp3 = SineMp3(g.dir, 440, 1.0);
  // SineMp3 returns nothing when the MP3 cannot be made, and the test stops there.
  ASSERT_FALSE(mp3.empty()) << "lame is needed to make the MP3";
  g.Sound("snd_midi", kv::CSound::kBackground, Midi(1.0), ".mid");
  g.Sound("snd_mp3", kv::CSound::kMultimedia, mp3, ".mp3");
  g.Sound("snd_mp3_normal", kv::CSound::kNormal, mp3, ".mp3", false);  // falls back to the file player
  SoundRun run = g.Run("if (t == 2) sound_play(snd_midi);\n"
                       "if (t == 50) sound_play(snd_mp3);\n"
                       "if (t == 60) show_debug_message(string(sound_isplaying(snd_mp3)));\n"
                       "if (t == 100) sound_play(snd_mp3_normal);\n"
                       "if (t == 110) show_debug_message(string(sound_isplaying(snd_mp3)) + string(sound_isplaying(snd_mp3_normal)));",
                       140);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // By step 110 the one-second multimedia MP3 from step 50 has ended, about step 80. The normal
  // one from step 100 is still playing.
  EXPECT_EQ(run.result.out, "1\n01\n");
  EXPECT_GT(run.mix.Rms(At(4), At(30)), 0.01) << "MIDI";
  // The one-second MIDI from step 2 is over by about step 32.
  EXPECT_LT(run.mix.Rms(At(44), At(49)), 0.002) << "MIDI over";
  EXPECT_GT(run.mix.Rms(At(55), At(75)), 0.1) << "MP3";
  EXPECT_GT(run.mix.Rms(At(105), At(125)), 0.1) << "MP3 through the file player";
}

// A 0.5 s multimedia tone loops from step 2, and playing another multimedia sound at step 70 ends
// it.
TEST(SoundGames, LoopingMultimediaRestartsAndAnotherStopsIt) {
  SoundGame g;
  g.Sound("snd_a", kv::CSound::kMultimedia, SineWav(440, 0.5), ".wav");
  g.Sound("snd_b", kv::CSound::kMultimedia, SineWav(660, 0.5), ".wav");
  SoundRun run = g.Run("if (t == 2) sound_loop(snd_a);\n"
                       "if (t == 60) show_debug_message(string(sound_isplaying(snd_a)));\n"
                       "if (t == 70) sound_play(snd_b);\n"
                       "if (t == 72) show_debug_message(string(sound_isplaying(snd_a)) + string(sound_isplaying(snd_b)));",
                       120);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "1\n01\n");
  // Still heard after three of its lengths, before the other one takes the player.
  EXPECT_GT(run.mix.Rms(At(50), At(66)), 0.1);
  // snd_b lasts about 15 steps from step 70 and snd_a does not resume, so steps 100 to 120 are
  // silent.
  EXPECT_LT(run.mix.Rms(At(100), At(120)), 0.001);
}

TEST(SoundGames, ThreeDValuesMoveThreeDSoundsOnly) {
  SoundGame g;
  g.Sound("snd_flat", kv::CSound::kNormal, SineWav(440, 2.0), ".wav");
  g.Sound("snd_space", kv::CSound::k3D, SineWav(440, 2.0), ".wav");
  SoundRun run = g.Run("if (t == 2) { sound_3d_set_sound_position(snd_flat, 50, 0, 0); sound_play(snd_flat); }\n"
                       "if (t == 20) { sound_stop(snd_flat); sound_3d_set_sound_distance(snd_space, -5, 100);\n"
                       "  sound_3d_set_sound_position(snd_space, 10, 0, 0); sound_play(snd_space); }",
                       40);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  double fl = run.mix.Rms(At(4), At(18), 0), fr = run.mix.Rms(At(4), At(18), 1);
  // A 3D position given to a normal sound leaves both sides equal.
  EXPECT_NEAR(fl / fr, 1.0, 0.05) << "a normal sound ignores 3D positions";
  double sl = run.mix.Rms(At(22), At(38), 0), sr = run.mix.Rms(At(22), At(38), 1);
  // Placed at x = 10, the 3D sound must be at least twice as loud on the right.
  EXPECT_GT(sr, 2 * sl) << "a 3D sound to the right";
}

// Damaged data and an unknown index must leave the game running. The status uses EXPECT, so the
// message checks still run if it fails.
TEST(SoundGames, MissingSoundsAndBadDataDoNotStopTheGame) {
  SoundGame g;
  std::vector<uint8_t> lying = SineWav(440, 1.0);
  lying[40] = 0xFF, lying[41] = 0xFF, lying[42] = 0xFF, lying[43] = 0x7F;  // data size far too big
  std::vector<uint8_t> truncated(lying.begin(), lying.begin() + 30);
  g.Sound("snd_lying", kv::CSound::kNormal, lying, ".wav");
  g.Sound("snd_truncated", kv::CSound::kNormal, truncated, ".wav");
  // An empty byte list still gets a data stream, because Sound() creates one whenever kind is not
  // negative.
  g.Sound("snd_empty", kv::CSound::kNormal, {}, ".wav");
  g.Sound("snd_garbage_midi", kv::CSound::kBackground, {'M', 'T', 'h', 'd', 0, 0}, ".mid");
  g.Sound("snd_garbage_mp3", kv::CSound::kMultimedia, {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3}, ".mp3");
  SoundRun run = g.Run("if (t == 2) { sound_play(snd_lying); sound_play(snd_truncated); sound_play(snd_empty);\n"
                       "  sound_loop(snd_garbage_midi); sound_play(snd_garbage_mp3); }\n"
                       "if (t == 3) { show_debug_message(string(sound_isplaying(snd_truncated)) + string(sound_isplaying(snd_garbage_mp3)));\n"
                       "  show_debug_message(string(sound_isplaying(99))); sound_play(99); }\n"
                       "if (t == 4) show_debug_message(\"still running\");",
                       10);
  EXPECT_EQ(run.result.status, 0) << run.result.err;
  // The truncated WAV and the garbage MP3 report 0, and index 99 reports 0 without an error.
  // sound_play(99), by contrast, logs that the sound does not exist.
  EXPECT_EQ(run.result.out, "00\n0\nstill running\n");
  EXPECT_NE(run.result.err.find("Sound does not exist."), std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("isplaying"), std::string::npos);
}

TEST(SoundGames, SoundsWithoutPreloadArePreparedWhenFirstPlayed) {
  SoundGame g;
  g.Sound("snd_late", kv::CSound::kNormal, SineWav(440, 1.0), ".wav", false);
  // A sound without preload, played at step 5, is heard from the next step on.
  SoundRun run = g.Run("if (t == 5) sound_play(snd_late);", 20);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_GT(run.mix.Rms(At(6), At(18)), 0.1);
}

TEST(SoundGames, GlobalVolumeTurnsTheWholeMixDown) {
  SoundGame g;
  g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 3.0), ".wav");
  // 10^-2.25 is about 0.0056 of the level before step 30.
  SoundRun run = g.Run("if (t == 2) sound_play(snd_tone); if (t == 30) sound_global_volume(0.5);", 60);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // 0.5 gives -4500 hundredths of a decibel.
  EXPECT_NEAR(run.mix.Rms(At(32), At(58)) / run.mix.Rms(At(4), At(28)), std::pow(10.0, -2.25), 0.002);
}

TEST(SoundGames, WithoutASoundDeviceTheGameSaysSoOnceAndGoesOn) {
  // The sound library is told to use a back end that does not exist, so no machine opens
  // a device here.
  setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
  SoundGame g;
  g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 1.0), ".wav");
  g.Sound("snd_music", kv::CSound::kBackground, Midi(1.0), ".mid");
  SoundRun run = g.Run("if (t == 2) { sound_play(snd_tone); sound_loop(snd_music); sound_volume(snd_tone, 0.5); }\n"
                       "if (t == 3) show_debug_message('on ' + string(sound_isplaying(snd_tone)));",
                       5, "", false);
  unsetenv("ALSOFT_DRIVERS");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // With no device, the tone is not reported playing.
  EXPECT_EQ(run.result.out, "on 0\n");
  const std::string message = "No sound device detected. Sounds might not play.";
  size_t at = run.result.err.find(message);
  ASSERT_NE(at, std::string::npos) << run.result.err;
  // Three sound calls in step 2 still produce the message once.
  EXPECT_EQ(run.result.err.find(message, at + 1), std::string::npos) << "shown once";
}

}  // namespace
}  // namespace kvtest

namespace kvtest {
namespace {

TEST(SoundGames, WithoutASoundFontMidiIsSilentAndTheGameSaysSoOnce) {
  // The path points nowhere, so MIDI has no sound font; the variable is cleared after the run.
  setenv("KVRUN_SOUNDFONT", "/nonexistent/font.sf2", 1);
  SoundGame g;
  g.Sound("snd_music", kv::CSound::kBackground, Midi(1.0), ".mid");
  g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 1.0), ".wav");
  SoundRun run = g.Run("if (t == 2) { sound_loop(snd_music); sound_play(snd_tone); }\n"
                       "if (t == 10) { sound_loop(snd_music); show_debug_message(string(sound_isplaying(snd_music))); }",
                       20);
  unsetenv("KVRUN_SOUNDFONT");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, "0\n");
  size_t at = run.result.err.find("no General MIDI sound font");
  ASSERT_NE(at, std::string::npos) << run.result.err;
  EXPECT_EQ(run.result.err.find("no General MIDI sound font", at + 1), std::string::npos);
  EXPECT_GT(run.mix.Rms(At(4), At(9)), 0.1) << "the other sounds still play";
}

TEST(SoundGames, AMultimediaFileNameOf127CharactersIsTooLongForThePlayer) {
  SoundGame g;
  // The run's temporary folder becomes 18 + 1 + 100 = 119 characters long before any file name is
  // added.
  g.temp_base = g.dir + "/" + std::string(100, 'x');
  // The folder must exist before the run is told to use it.
  ASSERT_EQ(std::system(("mkdir -p " + g.temp_base).c_str()), 0);
  g.Sound("snd_a", kv::CSound::kMultimedia, SineWav(440, 1.0), ".wav");
  g.Sound("snd_b", kv::CSound::kNormal, SineWav(440, 1.0), ".wav");
  SoundRun run = g.Run("if (t == 2) { sound_play(snd_a); sound_play(snd_a); sound_play(snd_b); }\n"
                       "if (t == 3) show_debug_message(string(sound_isplaying(snd_a)) + string(sound_isplaying(snd_b)));",
                       5);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // Multimedia snd_a is refused, while snd_b, a normal sound, still plays.
  EXPECT_EQ(run.result.out, "01\n");
  const std::string message = "Music file name too long for player.";
  size_t at = run.result.err.find(message);
  ASSERT_NE(at, std::string::npos) << run.result.err;
  // Two plays of snd_a must give two messages.
  EXPECT_NE(run.result.err.find(message, at + 1), std::string::npos) << "told on each play";
}

TEST(SoundGames, LoopingMidiMusicGoesOnWithoutAGap) {
  SoundGame g;
  g.Sound("snd_music", kv::CSound::kBackground, Midi(1.0), ".mid");
  SoundRun run = g.Run("if (t == 2) sound_loop(snd_music);", 130);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // The chord is struck again every second, right where the tune ends: the 50 ms after
  // each strike are louder than the fading 50 ms before it.
  const double start = double(run.mix.FirstSound(0.001)) / 44100;
  for (int k = 1; k <= 3; ++k) {
    const double at = start + k;
    EXPECT_GT(run.mix.Rms(at, at + 0.05), 2 * run.mix.Rms(at - 0.06, at - 0.01)) << "no new strike at " << at << " s";
  }
}

// The player's volume from the configuration file scales the whole mix, beneath what the
// game sets; a section for the game's id wins over the one for all games, and a damaged
// line is told with the file and line while the run goes on.
TEST(SoundGames, ThePlayersVolumeFromTheConfigurationScalesTheMix) {
  // Each call builds a game with id 4242, writes the given configuration, and returns the tone's
  // level and the error text.
  auto rms = [](const std::string& config) {
    SoundGame g;
    g.b.game.game_id = 4242;
    g.Sound("snd_tone", kv::CSound::kNormal, SineWav(440, 2.0), ".wav");
    // An empty configuration writes no file; that run is the full-volume reference.
    if (!config.empty()) {
      std::system(("mkdir -p " + g.dir + "/config/kvrun").c_str());
      std::ofstream(g.dir + "/config/kvrun/kvrun.ini") << config;
    }
    // The run looks under XDG_CONFIG_HOME for kvrun/kvrun.ini. The variable is set only around the
    // run.
    setenv("XDG_CONFIG_HOME", (g.dir + "/config").c_str(), 1);
    SoundRun run = g.Run("if (t == 2) sound_loop(snd_tone);", 30);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    return std::make_pair(run.mix.Rms(At(4), At(28)), run.result.err);
  };
  const auto full = rms("");
  ASSERT_GT(full.first, 0.1);
  const auto all_games = rms("[sound]\nvolume = 50\n");
  EXPECT_NEAR(all_games.first / full.first, 0.5, 0.02);
  // The section for id 4242 sets 25 and wins over 50. The section for id 1 is for another game and
  // is ignored.
  const auto own = rms("[sound]\nvolume = 50\n[sound:4242]\nvolume = 25\n[sound:1]\nvolume = 100\n");
  EXPECT_NEAR(own.first / full.first, 0.25, 0.02);
  // Both damaged lines are skipped, so the volume stays full. Each must be reported with the file
  // and its place in it.
  const auto damaged = rms("[sound]\nvolume = loud\nthis line is nothing\n");
  EXPECT_NEAR(damaged.first / full.first, 1.0, 0.02);
  EXPECT_NE(damaged.second.find("kvrun.ini:2: volume is a whole number from 0 to 100, not 'loud'"), std::string::npos)
      << damaged.second;
  EXPECT_NE(damaged.second.find("kvrun.ini:3: neither [section] nor key = value"), std::string::npos)
      << damaged.second;
}

}  // namespace
}  // namespace kvtest
