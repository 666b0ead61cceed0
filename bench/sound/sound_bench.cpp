// Sound benchmark: 32 sounds looping at once, MIDI music and an MP3 stream, mixed by the
// loopback device for a minute of audio. Prints the CPU time of all sound work (mixing,
// decoding, synthesis, on every thread) against the audio time, and the latency from
// playing a sound to its first audible sample, measured in the recorded mix.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../tests/sound/audio_fixtures.h"
#include "platform/sound_device.h"
#include "resources/game_data.h"
#include "resources/sound.h"
#include "sound/sound_system.h"

namespace {

// Process CPU time counts the time spent on every thread of the process, not only this one.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Appends a sound whose bytes are moved into its data stream and names it by the new count, so the
// first sound is snd1 at index 0.
int32_t AddSound(kv::ResourceTable<kv::CSound>& table, int32_t kind, std::vector<uint8_t> bytes,
                 const std::string& type) {
  auto s = std::make_unique<kv::CSound>();
  s->kind = kind;
  s->file_type = type;
  s->data = std::make_unique<kv::CStream>(std::move(bytes));
  table.items.push_back(std::move(s));
  table.names.push_back("snd" + std::to_string(table.items.size()));
  return int32_t(table.items.size() - 1);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::string dir = "/tmp/kvbench_sound";
  // The shell clears and recreates the scratch directory that holds the recording and the
  // temporary files.
  std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
  kv::ResourceTable<kv::CSound> table;
  std::vector<int32_t> tones;
  for (int i = 0; i < 32; ++i)
    tones.push_back(AddSound(table, kv::CSound::kNormal, kvtest::SineWav(200 + 37 * i, 1.3, 1 + i % 2, 0.02), ".wav"));
  const int32_t music = AddSound(table, kv::CSound::kBackground, kvtest::Midi(30.0), ".mid");
  std::vector<uint8_t> mp3 = kvtest::SineMp3(dir, 523, 20.0);
  // An empty MP3 leaves stream at -1, and every later use checks for that before playing it.
  const int32_t stream = mp3.empty() ? -1 : AddSound(table, kv::CSound::kMultimedia, mp3, ".mp3");
  const int32_t blip = AddSound(table, kv::CSound::kNormal, kvtest::SineWav(1000, 0.05, 1, 0.5), ".wav");
  if (mp3.empty()) std::printf("sound bench: lame is missing, so no MP3 stream plays\n");

  kv::sound::SoundSetup setup;
  setup.headless = true;
  setup.record_file = dir + "/mix.wav";
  setup.temp_folder = dir;
  kv::sound::SetSoundTable(&table);
  kv::sound::Initialise(setup);
  kv::sound::SetGlobalVolume(1.0);
  kv::sound::PrepareAll(nullptr);

  // Part 1: the load.
  for (int32_t t : tones) kv::sound::Play(kv::sound::SlotOf(*table.items[size_t(t)]), true);
  kv::sound::Play(kv::sound::SlotOf(*table.items[size_t(music)]), true);
  if (stream >= 0) kv::sound::Play(kv::sound::SlotOf(*table.items[size_t(stream)]), true);
  const double step = 1.0 / 60;
  // Sixty steps per audio second: 60 s gives 3600 advances of 1/60 s each.
  const int steps = int(seconds / step);
  const double cpu0 = CpuSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) kv::sound::Advance(step);
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  // CPU seconds over audio seconds give the share of one core; 1.2 s of CPU for 60 s of audio
  // prints 2.00 %.
  std::printf("sound bench: 32 sounds + MIDI + %s for %.0f s of audio: CPU %.2f s = %.2f %% of one core (wall %.2f s)\n",
              stream >= 0 ? "MP3 stream" : "no stream", seconds, cpu, 100.0 * cpu / seconds, wall);

  // Part 2: latency, in a quiet mix: a short blip played at the start of a step.
  kv::sound::StopAll();
  for (int i = 0; i < 30; ++i) kv::sound::Advance(step);
  std::vector<int64_t> starts;
  const int32_t slot = kv::sound::SlotOf(*table.items[size_t(blip)]);
  for (int trial = 0; trial < 50; ++trial) {
    // The mixed frame count is taken just before Play, as the frame at which the blip was asked
    // for.
    starts.push_back(kv::platform::MixedFrames());
    kv::sound::Play(slot, false);
    for (int i = 0; i < 6; ++i) kv::sound::Advance(step);
  }
  kv::sound::ShutDown();
  kvtest::Mix mix;
  if (!mix.Load(setup.record_file)) {
    std::printf("sound bench: the recording cannot be read\n");
    return 1;
  }
  std::vector<double> latency;
  for (int64_t start : starts) {
    int64_t first = -1;
    // Samples are interleaved stereo, so frame f has left at 2f and right at 2f + 1; the search
    // gives up one second (44,100 frames) after the start.
    for (size_t f = size_t(start); f < mix.s.size() / 2 && f < size_t(start) + 44100; ++f)
      if (std::abs(mix.s[f * 2]) > 300 || std::abs(mix.s[f * 2 + 1]) > 300) {
        first = int64_t(f);
        break;
      }
    // Frames become milliseconds at 44,100 per second, so 441 frames is 10 ms; a trial with no
    // sample above 300 is left out.
    if (first >= 0) latency.push_back(double(first - start) * 1000.0 / 44100.0);
  }
  // Sorting puts the median at size / 2 and the worst at the back.
  std::sort(latency.begin(), latency.end());
  if (latency.empty()) {
    std::printf("sound bench: no blip was heard\n");
    return 1;
  }
  std::printf("sound bench: play to first audible sample: median %.2f ms, worst %.2f ms (%zu trials, audio time)\n",
              latency[latency.size() / 2], latency.back(), latency.size());
  // The directory is removed only on this path; the early returns leave it in place.
  std::system(("rm -rf " + dir).c_str());
  return 0;
}
