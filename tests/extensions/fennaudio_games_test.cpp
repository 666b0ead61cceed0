// FennAudio reached from games: the packed example binds its exports with
// external_define, and a package binds them as its library functions. OpenAL Soft's wave
// back end records what the library plays; the recording must hold the sounds, the fade
// and the silence after the stop.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The RMS level (0..1) of a 16-bit stereo recording between two times in seconds.
struct Recording {
  std::vector<int16_t> samples;  // interleaved stereo
  double Rms(double from, double to) const {
    const size_t a = size_t(from * 44100) * 2, b = std::min(samples.size(), size_t(to * 44100) * 2);
    double sum = 0;
    size_t n = 0;
    for (size_t i = a; i < b; ++i, ++n) sum += double(samples[i]) * samples[i];
    return n ? std::sqrt(sum / double(n)) / 32768.0 : 0.0;
  }
  double Seconds() const { return double(samples.size()) / 2 / 44100; }
};

Recording ReadWav(const std::string& path) {
  const std::string bytes = Slurp(path);
  Recording r;
  // The wave back end writes a plain 44-byte header before the samples.
  if (bytes.size() > 44)
    r.samples.assign(reinterpret_cast<const int16_t*>(bytes.data() + 44),
                     reinterpret_cast<const int16_t*>(bytes.data() + bytes.size() - (bytes.size() - 44) % 2));
  return r;
}

struct PlayResult {
  int status = -1;
  std::string out, err;
  Recording rec;
};

// Runs a game file that sits in `dir` with FennAudio.so beside it, recording the library.
PlayResult Play(const std::string& dir, const std::string& game) {
  std::ofstream(dir + "/alsoft.conf") << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\n"
                                         "frequency = 44100\nhrtf = false\ndither = false\n[wave]\nfile = "
                                      << dir << "/recording.wav\n";
  const std::string cmd = "cd " + dir + " && env -u DISPLAY ALSOFT_CONF=" + dir + "/alsoft.conf ALSOFT_DRIVERS=wave " +
                          "TMPDIR=" + dir + " " KVRUN_PATH " --headless --steps 5 " + game + " >out 2>err";
  const int rc = std::system(cmd.c_str());
  PlayResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = Slurp(dir + "/out");
  r.err = Slurp(dir + "/err");
  r.rec = ReadWav(dir + "/recording.wav");
  return r;
}

std::string FreshDir() {
  char tmpl[] = "/tmp/kvfnaXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::filesystem::copy_file(FNA_LIBRARY, dir + "/FennAudio.so");
  return dir;
}

TEST(FennAudioGames, TheExampleBindsTheLibraryAndIsHeard) {
  const std::string dir = FreshDir();
  std::filesystem::copy_file(KV_BINARY_DIR "/examples/fennaudio.kvgame", dir + "/fennaudio.kvgame");
  const PlayResult r = Play(dir, "fennaudio.kvgame");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "emitters 0 1\nplaying 1\nvolume after the fade 0\nstopped 0\n");
  ASSERT_GT(r.rec.Seconds(), 2.2);
  // Music and chime at first; the music alone fading from 1 s to 2 s; silence after the stop.
  EXPECT_GT(r.rec.Rms(0.1, 0.4), 0.15);
  const double before = r.rec.Rms(0.6, 0.9), during = r.rec.Rms(1.4, 1.6);
  EXPECT_GT(before, 0.1);
  EXPECT_LT(during, before * 0.8) << "the fade lowers the music";
  EXPECT_GT(during, 0.01);
  EXPECT_LT(r.rec.Rms(r.rec.Seconds() - 0.15, r.rec.Seconds()), 0.002) << "silent after the stop";
  std::filesystem::remove_all(dir);
}

TEST(FennAudioGames, APackageBindsTheLibraryFunctions) {
  const std::string dir = FreshDir();
  const std::string project = dir + "/project";
  std::filesystem::create_directories(project);
  std::filesystem::copy_file(FNA_LIBRARY, project + "/FennAudio.so");
  std::filesystem::copy_file(KV_SOURCE_DIR "/examples/fennaudio/sounds/music.ogg", project + "/music.ogg");
  std::ofstream(project + "/game.json") << R"({
  "included_files": [ { "file": "music.ogg", "export": "temp" } ],
  "extensions": [ { "name": "FennAudio", "folder": "fennaudio", "files": [
    { "file": "FennAudio.so", "name": "FennAudio.dll", "kind": "library", "functions": [
      { "name": "fna_Init", "calling_convention": "cdecl", "argument_kinds": [], "result": "real" },
      { "name": "fna_Free", "calling_convention": "cdecl", "argument_kinds": [], "result": "real" },
      { "name": "fna_CreateEmitter", "calling_convention": "cdecl", "argument_kinds": ["string"], "result": "real" },
      { "name": "fna_Play", "calling_convention": "cdecl", "argument_kinds": ["real"], "result": "real" },
      { "name": "fna_Stop", "calling_convention": "cdecl", "argument_kinds": ["real"], "result": "real" },
      { "name": "fna_GetVolume", "calling_convention": "cdecl", "argument_kinds": ["real"], "result": "real" },
      { "name": "fna_FadeVolume", "calling_convention": "cdecl", "argument_kinds": ["real", "real", "real"],
        "result": "real" } ] } ] } ],
  "objects": [ { "name": "o", "events": [ { "kind": "create", "actions": [ { "code":
    "fna_Init(); m = fna_CreateEmitter(temp_directory + \"\\\\music.ogg\"); fna_Play(m); sleep(800); fna_FadeVolume(m, 0, 0.6); sleep(900); show_debug_message(string(m) + \" \" + string(fna_GetVolume(m))); fna_Stop(m); sleep(200); fna_Free(); game_end();"
  } ] } ] } ],
  "rooms": [ { "name": "r", "instances": [ { "object": "o", "x": 0, "y": 0 } ] } ]
})";
  const std::string pack = std::string(KVPACK_PATH) + " " + project + " -o " + dir + "/pkg.kvgame >" + dir + "/pack.txt 2>&1";
  ASSERT_EQ(std::system(pack.c_str()), 0) << Slurp(dir + "/pack.txt");
  std::filesystem::remove(dir + "/FennAudio.so");  // the package's own copy must serve
  const PlayResult r = Play(dir, "pkg.kvgame");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 0\n");
  ASSERT_GT(r.rec.Seconds(), 1.5);
  EXPECT_GT(r.rec.Rms(0.2, 0.6), 0.1);
  EXPECT_LT(r.rec.Rms(r.rec.Seconds() - 0.1, r.rec.Seconds()), 0.002);
  std::filesystem::remove_all(dir);
}

}  // namespace
