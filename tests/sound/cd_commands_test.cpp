// The CD functions on a disc image that stands in for the drive, and the command-string
// function on files opened under an alias; what plays is measured in the recorded mix.
#include <gtest/gtest.h>

#include "sound_game.h"

namespace kvtest {
namespace {

// Shows a value of game code on its own line.
std::string Show(const std::string& expr) { return "show_debug_message(string(" + expr + "));"; }

// A two-track image stands in for the drive through several stages: a play request that fails, a
// track running out, pause, resume, stop, two seeks and the door. The printed replies and the
// recorded mix must agree at each stage.
TEST(CdAudio, ADiscImagePlaysAsTheDrive) {
  SoundGame g;
  // With these two tracks, cd_number gives 2 and cd_length gives their sum, 5000 ms.
  // cd_track_length(3) gives 0 because there is no third track.
  DiscImage(g.dir, {2.0, 3.0});  // 330 Hz then 660 Hz
  // The command runs inside the game's folder, so the bare disc.cue names the image written there.
  // 120 steps leave room for the last check at step 111.
  SoundRun run = g.Run(
      "if (t == 1) { cd_init(); " + Show("cd_present()") + Show("cd_number()") + Show("cd_length()") +
          Show("cd_track_length(1)") + Show("cd_track_length(2)") + Show("cd_track_length(3)") +
          Show("cd_playing()") + Show("cd_paused()") + " cd_play(3, 2); " + Show("cd_playing()") + " }\n"
          "if (t == 2) cd_play(0, 1);\n"
          "if (t == 15) { " + Show("cd_playing()") + Show("cd_track()") + Show("cd_position() div 100") + " }\n"
          "if (t == 80) { " + Show("cd_playing()") + Show("cd_paused()") + " cd_play(2, 5); }\n"
          "if (t == 90) { cd_pause(); " + Show("cd_paused()") + Show("cd_playing()") + " }\n"
          "if (t == 100) { cd_resume(); " + Show("cd_playing()") + Show("cd_track()") + " }\n"
          "if (t == 110) { cd_stop(); cd_set_track_position(1500); " + Show("cd_track_position()") +
          Show("MCI_command('status cdaudio position')") + " }\n"
          "if (t == 111) { cd_set_position(500); " + Show("cd_position()") + " cd_open_door(); " +
          Show("MCI_command('status cdaudio mode')") + Show("cd_present()") + " cd_close_door(); " +
          Show("cd_present()") + " }",
      120, "--cd-image disc.cue");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // cd_play(3, 2) asks for a track the disc lacks, so cd_playing stays 0. At step 15, track 1 has
  // run 13 steps, about 433 ms, so div 100 gives 4. The last seek of 500 ms is 37.5 frames; kept
  // as 37 frames, it reads back as 37 × 1000 / 75 = 493.
  EXPECT_EQ(run.result.out,
            "1\n2\n5000\n2000\n3000\n0\n0\n1\n0\n"  // at start: stopped counts as paused
            "1\n1\n4\n"                             // track 1, 0.4 s in
            "0\n1\n"                                // track 1 over, the disc stopped
            "1\n0\n"                                // paused
            "1\n2\n"                                // going on in track 2
            "1000\n02:00:01:00\n"                   // the track position goes to whole seconds
            "493\nopen\n0\n1\n");  // positions go by frames of 1/75 s
  // Track 1 (330 Hz) from step 2 for two seconds, then silence until track 2 starts.
  EXPECT_GT(run.mix.Rms(At(4), At(60)), 0.2);
  // Two seconds after step 2 is step 62, so from step 65 until track 2 starts at step 80 there is
  // silence.
  EXPECT_LT(run.mix.Rms(At(65), At(80)), 0.001);
  EXPECT_GT(run.mix.Rms(At(82), At(89)), 0.2);
  EXPECT_LT(run.mix.Rms(At(92), At(99)), 0.001) << "paused";
  EXPECT_GT(run.mix.Rms(At(102), At(109)), 0.2) << "resumed";
}

// A missing image means no drive at all. Every query gives 0, even cd_paused, which a stopped disc
// answers with 1, and the play and pause requests change nothing.
TEST(CdAudio, WithoutADriveTheQueriesAnswerZero) {
  SoundGame g;
  SoundRun run = g.Run("if (t == 1) { cd_init(); " + Show("cd_present()") + Show("cd_number()") +
                           Show("cd_track()") + Show("cd_length()") + Show("cd_track_length(1)") +
                           " cd_play(1, 2); cd_pause(); " + Show("cd_playing()") + Show("cd_paused()") +
                           Show("cd_position()") + Show("MCI_command('status cdaudio media present')") + " }",
                       3, "--cd-image missing.cue");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // Instead of giving 0, the command string reports that no cdaudio device is open.
  EXPECT_EQ(run.result.out, "0\n0\n0\n0\n0\n0\n0\n0\nerror: no device of that name is open\n");
}

// A WAV and a MIDI file are opened under aliases. Each reply is printed in order, and the mix
// shows when each file sounded.
TEST(CommandStrings, FilesOpenUnderAnAliasAndReplyAsGamesExpect) {
  SoundGame g;
  // The files go into the game's folder because the run starts there and the commands name them
  // without a path.
  WriteBytes(g.dir + "/tone.wav", SineWav(440, 0.5));
  WriteBytes(g.dir + "/song.mid", Midi(1.0));
  // The command is wrapped in single quotes, so a file name inside it can be double-quoted, as in
  // the first open.
  auto mci = [](const std::string& c) { return "MCI_command('" + c + "')"; };
  SoundRun run = g.Run(
      "if (t == 1) { " + Show(mci("open \"tone.wav\" type waveaudio alias beep")) +
          Show(mci("status beep length")) + Show(mci("set beep time format milliseconds")) +
          Show(mci("play beep")) + Show(mci("status beep mode")) + " }\n"
          "if (t == 30) { " + Show(mci("status beep mode")) + Show(mci("status beep position")) +
          Show(mci("close beep")) + Show(mci("status beep mode")) + " }\n"
          "if (t == 40) { " + Show(mci("open song.mid type sequencer alias music")) + Show(mci("play music")) +
          Show(mci("open song.mid alias music")) + " }\n"
          "if (t == 50) { " + Show(mci("pause music")) + Show(mci("status music mode")) + " }\n"
          "if (t == 60) { " + Show(mci("resume music")) + Show(mci("status MUSIC mode")) + " }\n"
          "if (t == 61) { " + Show(mci("open missing.mp3 alias gone")) + Show(mci("fly me to the moon")) +
          Show(mci("play")) + Show(mci("")) + Show(mci("seek music to nowhere")) + " }\n"
          "if (t == 62) " + Show(mci("close all")),
      90);
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // A successful command replies with an empty string. The 0.5 s WAV reports length 500, and by
  // step 30 it has stopped at 500. Reopening alias music is refused. MUSIC still finds that alias
  // after resume. A bare play, an empty string and unknown words all count as unknown commands.
  EXPECT_EQ(run.result.out,
            "\n500\n\n\nplaying\n"
            "stopped\n500\n\nerror: no device of that name is open\n"
            "\n\nerror: the alias is already in use\n"
            "\npaused\n"
            "\nplaying\n"
            "error: the file cannot be opened\nerror: the command is not known\n"
            "error: the command is not known\nerror: the command is not known\n"
            "error: a parameter is missing or not valid\n"
            "\n");
  EXPECT_GT(run.mix.Rms(At(2), At(15)), 0.1) << "the WAV file";
  // The WAV from step 1 lasts about 15 steps and is closed at step 30.
  EXPECT_LT(run.mix.Rms(At(20), At(40)), 0.001);
  EXPECT_GT(run.mix.Rms(At(42), At(49)), 0.01) << "the MIDI file";
  EXPECT_LT(run.mix.Rms(At(52), At(59)), 0.001) << "paused";
  EXPECT_LT(run.mix.Rms(At(80), At(90)), 0.001) << "closed";
}

}  // namespace
}  // namespace kvtest
