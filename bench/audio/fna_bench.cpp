// fna_bench: what the audio library costs while it plays.
//
//  1. CPU time of the streaming thread ("fna_stream") with ten Ogg Vorbis streams playing
//     (44.1 kHz stereo), in turn with libvorbisfile decoding the same streams alone, and
//     the ratio of the two; then with the ten paused (the cost of the thread's ticks
//     alone). The target is under 2 % of one core.
//  2. The delay from fna_Play to output: how long the call takes (a stream decodes its
//     first two buffers in it) and how long until the mixer has taken the first samples
//     (the play position moves). A real device adds its own output buffer on top.
//
// It renders through OpenAL Soft's wave writer, like the tests, so it needs no sound card.
#include <dirent.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_harness.h"

using namespace fnatest;
using Clock = std::chrono::steady_clock;

namespace {

// CPU time (seconds) the named thread of this process has used so far; -1 if absent.
double ThreadCpu(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  double result = -1;
  while (dirent* ent = readdir(dir)) {
    if (ent->d_name[0] == '.') continue;
    std::string base = std::string("/proc/self/task/") + ent->d_name;
    std::string comm;
    std::getline(std::ifstream(base + "/comm"), comm);
    if (comm != name) continue;
    unsigned long long ns = 0;
    std::ifstream(base + "/schedstat") >> ns;  // time on a CPU, in nanoseconds
    result = double(ns) / 1e9;
  }
  closedir(dir);
  return result;
}

double ProcessCpu() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU time of libvorbisfile alone decoding `file` (to 16-bit PCM, as the library does),
// as a share of one core while playing it in real time.
double DecodeShare(const std::string& file) {
  OggVorbis_File vf;
  if (ov_fopen(file.c_str(), &vf) != 0) return -1;
  double length = ov_time_total(&vf, -1);
  static char area[65536];
  timespec a{}, b{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
  const int passes = 5;
  for (int i = 0; i < passes; ++i) {
    ov_pcm_seek(&vf, 0);
    int link = 0;
    while (ov_read(&vf, area, sizeof area, 0, 2, 1, &link) > 0) {
    }
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
  ov_clear(&vf);
  double cpu = double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
  return cpu / (length * passes) * 100;
}

// The thread's share while the ten streams play, and libvorbisfile's share decoding the
// same streams, taken in turn for `rounds` rounds; the least of each side is kept, so that
// a slow moment of the machine does not land on one side only.
void MeasureCpu(double seconds, int rounds) {
  const Library& L = Lib();
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(SineOgg("bench" + std::to_string(i) + ".ogg", 3.0, 220.0 + 55 * i, 2, 0.05));
  }
  Session s;
  std::vector<double> ids;
  for (const std::string& f : files) ids.push_back(L.TrackPlay(-1, f.c_str(), 1, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  double playing = 1e9, process = 1e9, alone = 1e9;
  for (int r = 0; r < rounds; ++r) {
    double thread0 = ThreadCpu("fna_stream"), proc0 = ProcessCpu();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / rounds));
    double wall = Seconds(Clock::now() - t0);
    playing = std::min(playing, (ThreadCpu("fna_stream") - thread0) / wall * 100);
    process = std::min(process, (ProcessCpu() - proc0) / wall * 100);
    alone = std::min(alone, 10 * DecodeShare(files[0]));
  }

  for (double id : ids) L.Pause(id);
  double thread0 = ThreadCpu("fna_stream");
  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double wall = Seconds(Clock::now() - t0);
  double paused = (ThreadCpu("fna_stream") - thread0) / wall * 100;
  s.Finish();

  std::printf("streaming thread, 10 streams playing (44.1 kHz stereo Vorbis): %.2f %% of one core\n",
              playing);
  std::printf("streaming thread, 10 streams paused (ticks only):              %.3f %% of one core\n",
              paused);
  std::printf("whole process while playing (includes OpenAL's mixer):          %.1f %% of one core\n",
              process);
  std::printf("libvorbisfile alone decoding the same ten streams:              %.2f %% of one core\n",
              alone);
  std::printf("streaming thread against libvorbisfile alone (least of %d rounds each): %.2fx\n",
              rounds, alone > 0 ? playing / alone : 0.0);
}

struct Latency {
  double call = 0;   // fna_Play itself
  double mixed = 0;  // from the call until the play position moved
};

Latency MeasureOne(const Library& L, double id) {
  auto t0 = Clock::now();
  L.Play(id);
  auto t1 = Clock::now();
  while (L.GetPlayOffset(id) <= 0 && Seconds(Clock::now() - t0) < 2) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  auto t2 = Clock::now();
  L.Stop(id);
  return {Seconds(t1 - t0) * 1000, Seconds(t2 - t0) * 1000};
}

void Report(const char* what, std::vector<Latency> v) {
  auto stat = [&](auto member, const char* label) {
    std::vector<double> x;
    for (const Latency& l : v) x.push_back(l.*member);
    std::sort(x.begin(), x.end());
    std::printf("  %-26s median %6.2f ms   max %6.2f ms\n", label, x[x.size() / 2], x.back());
  };
  std::printf("%s (%zu plays)\n", what, v.size());
  stat(&Latency::call, "fna_Play call:");
  stat(&Latency::mixed, "until first samples mixed:");
}

void MeasureLatency(int rounds) {
  const Library& L = Lib();
  std::string wav = SineWav("latency.wav", 1.0);
  std::string ogg = SineOgg("latency.ogg", 3.0, 440, 2);
  Session s;
  double w = L.CreateEmitter(wav.c_str());
  double o = L.CreateEmitter(ogg.c_str());
  std::vector<Latency> wavs, oggs;
  for (int i = 0; i < rounds; ++i) {
    // Spread the plays over the mixer's period.
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + 1700 * (i % 13)));
    wavs.push_back(MeasureOne(L, w));
    std::this_thread::sleep_for(std::chrono::microseconds(15000 + 2300 * (i % 11)));
    oggs.push_back(MeasureOne(L, o));
  }
  s.Finish();
  Report("WAV emitter", wavs);
  Report("Ogg stream (decodes two buffers in the call)", oggs);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 6.0;
  if (seconds <= 0) seconds = 6.0;
  MeasureCpu(seconds, 3);
  MeasureLatency(40);
  return 0;
}
