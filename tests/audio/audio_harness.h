// Test harness for FennAudio: loads the built library with dlopen, points OpenAL Soft at
// its wave-file writer, makes the sound files the tests play and reads the rendered
// output back.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "fenn_audio.h"

namespace fnatest {

// The library's exports, bound by name as a game binds them.
struct Library {
  decltype(&fna_Init) Init;
  decltype(&fna_Free) Free;
  decltype(&fna_SetListenerPosition) SetListenerPosition;
  decltype(&fna_SetListenerDirection) SetListenerDirection;
  decltype(&fna_SetGroupVolume) SetGroupVolume;
  decltype(&fna_GetGroupVolume) GetGroupVolume;
  decltype(&fna_CreateEmitter) CreateEmitter;
  decltype(&fna_DestroyEmitter) DestroyEmitter;
  decltype(&fna_Play) Play;
  decltype(&fna_Pause) Pause;
  decltype(&fna_Stop) Stop;
  decltype(&fna_Rewind) Rewind;
  decltype(&fna_IsPlaying) IsPlaying;
  decltype(&fna_SetVolume) SetVolume;
  decltype(&fna_GetVolume) GetVolume;
  decltype(&fna_FadeVolume) FadeVolume;
  decltype(&fna_SetType) SetType;
  decltype(&fna_GetType) GetType;
  decltype(&fna_SetLooping) SetLooping;
  decltype(&fna_SetPanning) SetPanning;
  decltype(&fna_SetPitch) SetPitch;
  decltype(&fna_SetPlayOffset) SetPlayOffset;
  decltype(&fna_GetPlayOffset) GetPlayOffset;
  decltype(&fna_Set3DMode) Set3DMode;
  decltype(&fna_SetDistFactor) SetDistFactor;
  decltype(&fna_SetPosition) SetPosition;
  decltype(&fna_TrackPlay) TrackPlay;
};

// The names of all exports, in the order of the interface.
const std::vector<std::string>& ExportNames();

// The library, opened once per process after the OpenAL configuration is in place.
const Library& Lib();
void* LibHandle();

// A folder of this test process for generated inputs and the rendered output.
const std::string& WorkDir();
std::string WorkPath(const std::string& name);
// The file OpenAL Soft renders into while the library's device is open.
std::string RenderPath();
// Writes an OpenAL Soft configuration that renders into `output`; returns its path.
std::string WriteAlConfig(const std::string& dir, const std::string& output);

// ---- input files ----

// A WAV file built field by field, so that tests can bend any part of the header.
struct WavLayout {
  std::string riff = "RIFF";
  int64_t riffSizeDelta = 0;  // added to the true RIFF size
  std::string wave = "WAVE";
  std::string fmt = "fmt ";
  uint32_t fmtSize = 16;      // 18 adds the extension size field; more pads with zeros
  uint16_t formatTag = 1;
  uint16_t channels = 1;
  uint32_t sampleRate = 44100;
  uint16_t bitsPerSample = 16;
  uint16_t extensionSize = 0;
  std::vector<uint8_t> between;  // bytes between the format and the data chunk
  std::string data = "data";
  int64_t dataSizeDelta = 0;     // added to the true data size
  int extraDataBytes = 0;        // bytes appended to the samples (a partial frame)
  double seconds = 0.5;
  double frequency = 440.0;
  double amplitude = 0.5;
  size_t truncateTo = SIZE_MAX;  // cuts the finished file
};
std::vector<uint8_t> BuildWav(const WavLayout& layout);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// A sine tone as a 16-bit WAV file in the work folder; returns its path.
std::string SineWav(const std::string& name, double seconds, double frequency = 440.0,
                    int channels = 1, double amplitude = 0.5);
// A sine tone encoded as Ogg Vorbis in the work folder; returns its path.
std::string SineOgg(const std::string& name, double seconds, double frequency = 440.0,
                    int channels = 1, double amplitude = 0.5, int rate = 44100);

// ---- rendered output ----

// A stretch of the render over which a measure stays about the same: the levels of the
// two channels, or the pitch. The writer renders in real time, so when a change shows
// up in the file depends on the machine's load; the order and the levels of these
// stretches, and the length of what was played, do not.
struct Segment {
  double start = 0, end = 0;
  double a = 0, b = 0;  // levels: left and right RMS; pitch: zero crossings per second
  double Length() const { return end - start; }
  bool Silent() const { return a < 0.005 && b < 0.005; }
  double Level() const;  // the RMS of both channels together
};
std::string Describe(const std::vector<Segment>& segments);

struct Render {
  int rate = 0;
  std::vector<float> left, right;  // -1..1
  double Seconds() const { return rate ? double(left.size()) / rate : 0.0; }
  double Rms(int channel, double from, double to) const;
  double RmsBoth(double from, double to) const;
  // Zero crossings per second (twice the frequency of a pure tone) on the left channel.
  double CrossingRate(double from, double to) const;
  // Start and end (seconds) of the audible part, or -1 when all is silent.
  double FirstSound(double threshold = 0.01) const;
  double LastSound(double threshold = 0.01) const;
  // The longest stretch (seconds) of silence inside [from, to).
  double LongestSilence(double from, double to, double threshold = 0.01) const;
  // Total time (seconds) during which something is heard.
  double Audible(double from = 0, double to = 1e9) const;
  // Steady stretches of channel levels, at least `minLength` long; the ramps between
  // them (a fade, the edge of a change) are left out.
  std::vector<Segment> LevelSegments(double minLength = 0.06) const;
  // Steady stretches of pitch (on the left channel), left out where silent.
  std::vector<Segment> PitchSegments(double minLength = 0.06) const;
};
Render ReadRender(const std::string& path);

// One opened sound system: fna_Init on construction, with the time of opening kept so
// that the rendered file can be lined up with the calls; Finish closes it and reads
// what was rendered.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  double Now() const;  // seconds since the device opened
  void SleepUntil(double t) const;
  // Polls `done` until it holds; false when `seconds` pass first. Checks of state that
  // the streaming thread changes wait this way, so that a slow machine (or a sanitizer
  // that stops threads while it reports) delays them instead of failing them.
  template <class Done>
  bool WaitFor(Done done, double seconds) const {
    double deadline = Now() + seconds;
    while (!done()) {
      if (Now() > deadline) return false;
      SleepUntil(Now() + 0.002);
    }
    return true;
  }
  // Waits until emitter `id` has been rendered `seconds` further: phases of a test are
  // measured in mixed sound, so that a stalled thread cannot merge two of them.
  bool Advance(double id, double seconds) const;
  Render Finish();

 private:
  std::chrono::steady_clock::time_point start_;
  bool open_ = true;
};

}  // namespace fnatest
