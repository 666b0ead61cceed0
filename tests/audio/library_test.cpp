// The library's interface: exports, ids, life cycle and what bad input does.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <thread>

#include "audio_harness.h"

// Declared here so that RunHelper can pass the test's own environment to the child process. That
// environment includes the ALSOFT_CONF value set just before the spawn.
extern char** environ;

namespace fnatest {
namespace {

// NaN and the infinities are given as ids, type masks and group numbers to show that non-finite
// reals are refused or turned into 0, never used as an index.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Lists the dynamic symbols the library defines with nm and compares them, sorted, with
// ExportNames(). Any extra or missing export fails the test, and each expected name must also
// resolve through dlsym on the harness's handle.
TEST(AudioExports, LibraryExportsExactlyTheInterface) {
  std::FILE* nm = ::popen("nm -D --defined-only '" FNA_LIBRARY_PATH "'", "r");
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t space = text.rfind(' ');
    exported.push_back(space == std::string::npos ? text : text.substr(space + 1));
  }
  // A nonzero pclose status means nm failed, and the collected list cannot be trusted.
  ASSERT_EQ(::pclose(nm), 0);
  std::vector<std::string> expected = ExportNames();
  // Both lists are sorted so that the comparison does not depend on the order nm prints in.
  std::sort(expected.begin(), expected.end());
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(exported, expected);

  for (const std::string& name : ExportNames()) {
    EXPECT_NE(::dlsym(LibHandle(), name.c_str()), nullptr) << name;
  }
}

// Ids are handed out lowest-free-first. Creating 0, 1 and 2 and then destroying 0 makes the next
// create return 0. Destroying 2 and then 1 makes the next two creates return 1, then 2.
TEST(AudioEmitters, IdsAreTheLowestFreeOnesAndDieWithTheirEmitter) {
  std::string wav = SineWav("ids.wav", 0.2);
  const Library& L = Lib();
  Session s;
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 0);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 2);
  EXPECT_EQ(L.DestroyEmitter(0), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 0);
  EXPECT_EQ(L.DestroyEmitter(2), 1);
  EXPECT_EQ(L.DestroyEmitter(1), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 2);

  // A destroyed id answers nothing until it is handed out again.
  EXPECT_EQ(L.SetVolume(1, 0.25), 1);
  // A non-default type is set so that GetType reading 0 after the id is reused shows the emitter
  // state was not carried over.
  EXPECT_EQ(L.SetType(1, 5), 1);
  EXPECT_EQ(L.DestroyEmitter(1), 1);
  // Destroying an id that is already destroyed reports 0 rather than failing loudly.
  EXPECT_EQ(L.DestroyEmitter(1), 0);
  EXPECT_EQ(L.Play(1), 0);
  EXPECT_EQ(L.GetVolume(1), 0);
  EXPECT_EQ(L.GetType(1), 0);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 1);
  EXPECT_EQ(L.GetVolume(1), 1);  // a fresh emitter, not the old one
  EXPECT_EQ(L.GetType(1), 0);
}

TEST(AudioEmitters, IdsOutsideTheTableDoNothing) {
  std::string wav = SineWav("badids.wav", 0.2);
  const Library& L = Lib();
  Session s;
  ASSERT_EQ(L.CreateEmitter(wav.c_str()), 0);
  ASSERT_EQ(L.SetVolume(0, 0.5), 1);
  // Ids arrive as reals and are truncated toward zero.
  EXPECT_EQ(L.GetVolume(0.9), 0.5);
  // Truncation toward zero maps -0.5 to 0, whereas rounding down would give -1, an invalid id.
  EXPECT_EQ(L.GetVolume(-0.5), 0.5);
  // Only id 0 exists, so 1.0 is just past the table. Every other value is negative, far out of
  // range or not finite. Every emitter export must answer 0 for each of them.
  for (double id : {-1.0, 1.0, 7.0, 8388607.0, 1e10, -1e300, kNaN, kInf, -kInf}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(L.DestroyEmitter(id), 0);
    EXPECT_EQ(L.Play(id), 0);
    EXPECT_EQ(L.Pause(id), 0);
    EXPECT_EQ(L.Stop(id), 0);
    EXPECT_EQ(L.Rewind(id), 0);
    EXPECT_EQ(L.IsPlaying(id), 0);
    EXPECT_EQ(L.SetVolume(id, 1), 0);
    EXPECT_EQ(L.GetVolume(id), 0);
    EXPECT_EQ(L.FadeVolume(id, 0, 1), 0);
    EXPECT_EQ(L.SetType(id, 1), 0);
    EXPECT_EQ(L.GetType(id), 0);
    EXPECT_EQ(L.SetLooping(id, 1), 0);
    EXPECT_EQ(L.SetPanning(id, 0), 0);
    EXPECT_EQ(L.SetPitch(id, 1), 0);
    EXPECT_EQ(L.SetPlayOffset(id, 0), 0);
    EXPECT_EQ(L.GetPlayOffset(id), 0);
    EXPECT_EQ(L.Set3DMode(id, 1), 0);
    EXPECT_EQ(L.SetDistFactor(id, 1), 0);
    EXPECT_EQ(L.SetPosition(id, 1, 2, 3), 0);
  }
  EXPECT_EQ(L.GetVolume(0), 0.5);  // the real emitter was not touched
}

// SetType accepts any real and stores it truncated and wrapped modulo 2^32. For example, 2.9 gives
// 2, -1 gives 4294967295, 2^32+5 gives 5 and NaN gives 0.
TEST(AudioEmitters, TypeMaskAndGroupArguments) {
  std::string wav = SineWav("types.wav", 0.2);
  const Library& L = Lib();
  Session s;
  ASSERT_EQ(L.CreateEmitter(wav.c_str()), 0);
  struct Case {
    double in;
    double out;
  };
  for (Case c : {Case{3, 3}, Case{2.9, 2}, Case{-1, 4294967295.0},
                 Case{4294967296.0 + 5, 5}, Case{0, 0}, Case{kNaN, 0}}) {
    SCOPED_TRACE(c.in);
    // SetType reports success for every value in the list, NaN included; only the stored mask
    // differs.
    EXPECT_EQ(L.SetType(0, c.in), 1);
    EXPECT_EQ(L.GetType(0), c.out);
  }
  // Groups 0 (master) to 32 exist; others change nothing and say so.
  for (double g : {0.0, 1.0, 32.0, 32.9, -0.5}) EXPECT_EQ(L.SetGroupVolume(g, 0.5), 1) << g;
  // Group numbers are truncated too, so 32.9 and -0.5 are accepted as groups 32 and 0. Values that
  // fall outside 0..32 after truncation, or NaN, return 0.
  for (double g : {33.0, -1.0, 1e9, kNaN}) EXPECT_EQ(L.SetGroupVolume(g, 0.5), 0) << g;
  EXPECT_EQ(L.GetGroupVolume(), 1);  // reports success only, whatever was set
}

// Before Init and after Free, emitter calls behave as if no emitter exists, while the group and
// listener calls still succeed. The same lambda is checked on a never-opened system and after a
// double Free.
TEST(AudioLifecycle, CallsWithoutAnOpenSystemDoNothing) {
  std::string wav = SineWav("closed.wav", 0.2);
  const Library& L = Lib();
  auto expectClosed = [&] {
    EXPECT_EQ(L.CreateEmitter(wav.c_str()), -1);
    EXPECT_EQ(L.TrackPlay(-1, wav.c_str(), 0, 0), -1);
    EXPECT_EQ(L.Play(0), 0);
    EXPECT_EQ(L.GetVolume(0), 0);
    EXPECT_EQ(L.DestroyEmitter(0), 0);
    // the listener and group exports answer as with an open system
    EXPECT_EQ(L.SetGroupVolume(1, 0.5), 1);
    EXPECT_EQ(L.SetGroupVolume(33, 0.5), 0);
    EXPECT_EQ(L.GetGroupVolume(), 1);
    EXPECT_EQ(L.SetListenerPosition(1, 2, 3), 1);
    EXPECT_EQ(L.SetListenerDirection(0, 0, -1, 0, 1, 0), 1);
    // every emitter export on an id that cannot exist
    EXPECT_EQ(L.Pause(0), 0);
    EXPECT_EQ(L.Stop(0), 0);
    EXPECT_EQ(L.Rewind(0), 0);
    EXPECT_EQ(L.IsPlaying(0), 0);
    EXPECT_EQ(L.SetVolume(0, 1), 0);
    EXPECT_EQ(L.FadeVolume(0, 0, 1), 0);
    EXPECT_EQ(L.SetType(0, 1), 0);
    EXPECT_EQ(L.GetType(0), 0);
    EXPECT_EQ(L.SetLooping(0, 1), 0);
    EXPECT_EQ(L.SetPanning(0, 0), 0);
    EXPECT_EQ(L.SetPitch(0, 1), 0);
    EXPECT_EQ(L.SetPlayOffset(0, 0), 0);
    EXPECT_EQ(L.GetPlayOffset(0), 0);
    EXPECT_EQ(L.Set3DMode(0, 1), 0);
    EXPECT_EQ(L.SetDistFactor(0, 1), 0);
    EXPECT_EQ(L.SetPosition(0, 1, 2, 3), 0);
  };
  EXPECT_EQ(L.Free(), 1);  // closing a closed system is harmless
  expectClosed();

  EXPECT_EQ(L.Init(), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 0);
  EXPECT_EQ(L.Play(0), 1);
  EXPECT_EQ(L.Init(), 1);  // a second start keeps the running system
  EXPECT_EQ(L.IsPlaying(0), 1);
  // Free closes the system and stops the emitter started above; calling Free again still returns
  // 1.
  EXPECT_EQ(L.Free(), 1);
  EXPECT_EQ(L.Free(), 1);
  expectClosed();

  // The library can be opened again; ids start afresh.
  EXPECT_EQ(L.Init(), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 0);
  // The listener calls succeed again on the reopened system, as they did while it was closed.
  EXPECT_EQ(L.SetListenerPosition(1, 2, 3), 1);
  EXPECT_EQ(L.SetListenerDirection(0, 0, -1, 0, 1, 0), 1);
  EXPECT_EQ(L.Free(), 1);
}

// The arguments are id, file, loop and type. With id -1, TrackPlay makes a new emitter at the
// lowest free id (1 here, since 0 is taken). An existing id is reloaded in place with the new file
// and type. An unknown id such as 57 is not used as given; a new emitter takes the next free id,
// which is 3.
TEST(AudioLifecycle, TrackPlayCreatesOnceAndReusesItsEmitter) {
  std::string wav = SineWav("track.wav", 0.3);
  std::string ogg = SineOgg("track.ogg", 0.3);
  const Library& L = Lib();
  Session s;
  ASSERT_EQ(L.CreateEmitter(wav.c_str()), 0);
  double id = L.TrackPlay(-1, wav.c_str(), 0, 2);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(L.GetType(id), 2);
  EXPECT_EQ(L.IsPlaying(id), 1);
  EXPECT_EQ(L.TrackPlay(id, ogg.c_str(), 1, 4), id);  // a new file in the same emitter
  EXPECT_EQ(L.GetType(id), 4);
  EXPECT_EQ(L.IsPlaying(id), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 2);
  EXPECT_EQ(L.TrackPlay(57, wav.c_str(), 0, 0), 3);  // an unknown id makes a new emitter
}

// ---- bad files ----

struct BadFile {
  // File name, created under the work directory.
  const char* name;
  // Text that must appear somewhere in what the library writes to stderr while loading fails.
  const char* message;
  // Builds the file at the given path; nullptr leaves the path absent.
  void (*make)(const std::string& path);
};

// Starts from a default 0.1-second layout, lets the callback alter its fields, then writes the
// built bytes.
void MakeWav(const std::string& path, void (*bend)(WavLayout&)) {
  WavLayout w;
  w.seconds = 0.1;
  bend(w);
  WriteBytes(path, BuildWav(w));
}

// Both lambdas capture nothing, so they convert to the plain function pointers that BadFile::make
// and MakeWav expect. A body of (void)w writes an unaltered WAV.
#define BENT_WAV(body) [](const std::string& p) { MakeWav(p, [](WavLayout& w) { body; }); }

// Several entries hold well-formed WAV bytes under a name the loader rejects, such as tone.mp3,
// noextension and wav-named.ogg. In those cases the extension alone decides which loader runs and
// whether the load fails. folder.wav and pipe.ogg put a directory and a FIFO where a file is
// expected.
const BadFile kBadFiles[] = {
    {"missing.wav", "WAV load error: Could not find file - ", nullptr},
    {"missing.ogg", "is not found or accessible", nullptr},
    {"tone.mp3", "Unknown file format - file cannot be loaded - ", BENT_WAV((void)w)},
    {"tone.wave", "Unknown file format - file cannot be loaded - ", BENT_WAV((void)w)},
    {"noextension", "Unknown file format - file cannot be loaded - ", BENT_WAV((void)w)},
    {"text.wav", "WAV load error: wrong chunk found",
     [](const std::string& p) { WriteBytes(p, {'h', 'e', 'l', 'l', 'o'}); }},
    {"empty.wav", "WAV load error: wrong chunk found", [](const std::string& p) { WriteBytes(p, {}); }},
    {"text.ogg", "Ogg loader could not parse the file",
     [](const std::string& p) { WriteBytes(p, std::vector<uint8_t>(3000, 'x')); }},
    {"wav-named.ogg", "Ogg loader could not parse the file", BENT_WAV((void)w)},
    {"riffsize.wav", "chunk size bigger than actual", BENT_WAV(w.riffSizeDelta = 100)},
    {"notwave.wav", "wrong format (only WAVE is supported)", BENT_WAV(w.wave = "AVI ")},
    {"nofmt.wav", "WAV load error: wrong chunk found", BENT_WAV(w.fmt = "junk")},
    {"fmt20.wav", "this is not a PCM wave file", BENT_WAV(w.fmtSize = 20)},
    {"float.wav", "this is a compressed wave file", BENT_WAV(w.formatTag = 3)},
    {"channels3.wav", "unsupported number of channels", BENT_WAV(w.channels = 3)},
    {"bits24.wav", "unsupported number of bits per sample", BENT_WAV(w.bitsPerSample = 24)},
    {"ext.wav", "extensions are not supported",
     BENT_WAV(w.fmtSize = 18; w.extensionSize = 22)},
    {"list.wav", "WAV load error: wrong chunk found",
     BENT_WAV(w.between = std::vector<uint8_t>({'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'}))},
    {"datasize.wav", "chunk size bigger than actual", BENT_WAV(w.dataSizeDelta = 10)},
    {"cut-in-fmt.wav", "chunk size bigger than actual", BENT_WAV(w.truncateTo = 30)},
    {"cut-in-riff.wav", "WAV load error: wrong chunk found", BENT_WAV(w.truncateTo = 3)},
    {"cut-riff-fixed.wav", "chunk size bigger than actual",
     BENT_WAV(w.truncateTo = 30; w.riffSizeDelta = -1000000)},
    {"rate0.wav", "AL error in alBufferData", BENT_WAV(w.sampleRate = 0)},
    {"folder.wav", "Could not find file",
     [](const std::string& p) { std::filesystem::create_directories(p); }},
    {"pipe.ogg", "is not found or accessible",
     [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
};

TEST(AudioBadInput, FilesThatCannotBeLoadedGiveNoEmitter) {
  const Library& L = Lib();
  std::string good = SineWav("good.wav", 0.5);
  Session s;
  // This looping emitter (id 0) keeps sounding through every failed load, so the final IsPlaying
  // check can show it was left alone.
  double keep = L.TrackPlay(-1, good.c_str(), 1, 0);
  ASSERT_EQ(keep, 0);
  for (const BadFile& bad : kBadFiles) {
    SCOPED_TRACE(bad.name);
    std::string path = WorkPath(bad.name);
    // Entries without a maker test a file that does not exist.
    if (bad.make) bad.make(path);
    // Stderr is captured across all three calls, so the expected message may come from any of
    // them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(L.CreateEmitter(path.c_str()), -1);
    EXPECT_EQ(L.TrackPlay(-1, path.c_str(), 0, 0), -1);
    // A failed reload leaves the emitter with the file it had.
    EXPECT_EQ(L.TrackPlay(keep, path.c_str(), 0, 0), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(bad.message), std::string::npos) << err;
    EXPECT_EQ(L.IsPlaying(keep), 1);
  }
  testing::internal::CaptureStderr();
  // A null path and an empty path are both refused as an unknown format.
  EXPECT_EQ(L.CreateEmitter(nullptr), -1);
  EXPECT_EQ(L.CreateEmitter(""), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unknown file format"), std::string::npos) << err;
  // No id was used up by the failures.
  EXPECT_EQ(L.CreateEmitter(good.c_str()), 1);
}

// Layouts the loader must accept and play: 8-bit and 16-bit samples in mono and stereo, an 18-byte
// fmt chunk, altered RIFF and data sizes, an upper-case extension and zero seconds of samples.
TEST(AudioBadInput, UnusualButValidWavFilesLoad) {
  const Library& L = Lib();
  struct Good {
    const char* name;
    void (*bend)(WavLayout&);
  };
  const Good cases[] = {
      {"fmt18.wav", [](WavLayout& w) { w.fmtSize = 18; }},
      {"mono8.wav", [](WavLayout& w) { w.bitsPerSample = 8; }},
      {"stereo8.wav", [](WavLayout& w) { w.bitsPerSample = 8; w.channels = 2; }},
      {"stereo16.wav", [](WavLayout& w) { w.channels = 2; }},
      {"partial-frame.wav", [](WavLayout& w) { w.channels = 2; w.extraDataBytes = 3; }},
      {"short-riff-size.wav", [](WavLayout& w) { w.riffSizeDelta = -100; }},
      {"trailing-bytes.wav", [](WavLayout& w) { w.dataSizeDelta = -50; }},
      {"UPPER.WAV", [](WavLayout&) {}},
      {"empty-data.wav", [](WavLayout& w) { w.seconds = 0; }},
  };
  Session s;
  for (const Good& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = WorkPath(c.name);
    MakeWav(path, c.bend);
    double id = L.CreateEmitter(path.c_str());
    EXPECT_GE(id, 0);
    EXPECT_EQ(L.Play(id), 1);
  }
}

// Emitters are created, alternating Ogg and WAV, until one is refused. Once refused, TrackPlay is
// refused too, and the refusal names the cause on stderr.
TEST(AudioBadInput, RunningOutOfSoundSourcesGivesNoEmitter) {
  const Library& L = Lib();
  std::string wav = SineWav("many.wav", 0.1);
  std::string ogg = SineOgg("many.ogg", 0.1);
  Session s;
  // OpenAL has a fixed number of sources; the emitters beyond it are refused cleanly.
  std::vector<double> ids;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 400; ++i) {
    double id = L.CreateEmitter((i % 2 ? wav : ogg).c_str());
    if (id < 0) break;
    ids.push_back(id);
  }
  EXPECT_EQ(L.TrackPlay(-1, wav.c_str(), 0, 0), -1);
  std::string err = testing::internal::GetCapturedStderr();
  // At least one refusal must occur within 400 attempts, or the limit under test was never
  // reached.
  ASSERT_LT(ids.size(), 400u);
  EXPECT_NE(err.find("No sound source is left to play"), std::string::npos) << err;
  EXPECT_EQ(ids.back(), double(ids.size() - 1));  // no id lost to the failures
  // Destroying one emitter frees its source, so the next create takes the freed id 7 and can play.
  EXPECT_EQ(L.DestroyEmitter(ids[7]), 1);
  EXPECT_EQ(L.CreateEmitter(wav.c_str()), 7);
  EXPECT_EQ(L.Play(7), 1);
}

TEST(AudioBadInput, WindowsStyleNamesFindTheFile) {
  const Library& L = Lib();
  std::filesystem::create_directories(WorkPath("Sounds"));
  std::string wav = SineWav("Sounds/Tone.wav", 0.2);
  std::string ogg = SineOgg("Sounds/Music.ogg", 0.2);
  std::string dir = WorkDir();
  // A directory such as /tmp/w becomes C:\tmp\w, giving a drive-letter path with backslashes.
  std::string windows = "C:" + dir;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  Session s;
  // Backslashes and a different letter case must still reach Sounds/Tone.wav.
  EXPECT_GE(L.CreateEmitter((dir + "/sounds\\TONE.WAV").c_str()), 0);
  EXPECT_GE(L.CreateEmitter((windows + "\\SOUNDS\\music.ogg").c_str()), 0);
  // A file that does not exist under any spelling still gives no emitter.
  EXPECT_EQ(L.CreateEmitter((windows + "\\SOUNDS\\other.ogg").c_str()), -1);
}

// Runs the helper program and returns its exit status, or -1 when it hangs. An empty
// `render` leaves OpenAL without a device.
int RunHelper(const std::string& mode, const std::string& file, const std::string& render) {
  // Each helper run gets its own OpenAL configuration file in a dedicated folder, naming where to
  // render.
  std::filesystem::create_directories(WorkPath("helper"));
  std::string conf = WriteAlConfig(WorkPath("helper"), render);
  ::setenv("ALSOFT_CONF", conf.c_str(), 1);
  const char* argv[] = {FNA_EXIT_HELPER_PATH, FNA_LIBRARY_PATH, file.c_str(), mode.c_str(),
                        nullptr};
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, FNA_EXIT_HELPER_PATH, nullptr, nullptr,
                         const_cast<char**>(argv), environ);
  ::setenv("ALSOFT_CONF", (WorkDir() + "/alsoft.conf").c_str(), 1);
  // -2 marks a failed spawn, which is distinct from -1, a hang.
  if (rc != 0) return -2;
  // The helper gets 200 polls of 50 ms, about ten seconds, before it counts as hung.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // A helper killed by signal n is reported as 128 + n, so a crash never reads as success.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

TEST(AudioLifecycle, ProcessEndAndUnloadWhileStreamingAreClean) {
  LibHandle();  // the configuration folder exists
  // A two-second stream, long enough to still be playing when the helper exits or unloads the
  // library.
  std::string ogg = SineOgg("helper.ogg", 2.0, 440, 2);
  // Both modes render to a file, so a device exists; each must end with status 0.
  EXPECT_EQ(RunHelper("exit", ogg, WorkPath("helper.wav")), 0);
  EXPECT_EQ(RunHelper("unload", ogg, WorkPath("helper.wav")), 0);
}

TEST(AudioLifecycle, WithoutASoundDeviceTheGameGoesOnSilently) {
  LibHandle();
  std::string ogg = SineOgg("nodevice.ogg", 0.5);
  // An empty render path leaves OpenAL without a device. The helper then expects TrackPlay to give
  // -1, Play and FadeVolume to give 0, and Free to give 1.
  EXPECT_EQ(RunHelper("nodevice", ogg, ""), 0);
}

}  // namespace
}  // namespace fnatest
