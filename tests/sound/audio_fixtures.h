// Sound files made by the tests themselves (sine tones as WAV, a small MIDI tune, an MP3
// encoded with lame, a BIN/CUE disc image) and the measures taken of recorded mixes.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace kvtest {

inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}

// 16-bit samples, interleaved.
inline std::vector<int16_t> SineSamples(double freq, double seconds, int channels, double amp, int rate = 44100) {
  std::vector<int16_t> s;
  const int n = int(seconds * rate);
  for (int i = 0; i < n; ++i) {
    int16_t v = int16_t(std::lround(amp * 32767.0 * std::sin(2 * M_PI * freq * i / rate)));
    for (int c = 0; c < channels; ++c) s.push_back(v);
  }
  return s;
}

inline std::vector<uint8_t> Wav(const std::vector<int16_t>& samples, int channels, int rate = 44100) {
  std::vector<uint8_t> v;
  const uint32_t data = uint32_t(samples.size() * 2);
  v.insert(v.end(), {'R', 'I', 'F', 'F'});
  Put32(v, 36 + data);
  v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(v, 16);
  Put16(v, 1);
  Put16(v, uint16_t(channels));
  Put32(v, uint32_t(rate));
  Put32(v, uint32_t(rate * channels * 2));
  Put16(v, uint16_t(channels * 2));
  Put16(v, 16);
  v.insert(v.end(), {'d', 'a', 't', 'a'});
  Put32(v, data);
  for (int16_t s : samples) Put16(v, uint16_t(s));
  return v;
}

inline std::vector<uint8_t> SineWav(double freq, double seconds, int channels = 1, double amp = 0.5) {
  return Wav(SineSamples(freq, seconds, channels, amp), channels);
}

// A format-0 MIDI file: a piano chord held for `seconds` at 120 beats a minute.
inline std::vector<uint8_t> Midi(double seconds) {
  std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000
                                0x00, 0xC0, 0x00,                          // piano
                                0x00, 0x90, 60, 110, 0x00, 0x90, 64, 110, 0x00, 0x90, 67, 110};
  uint32_t ticks = uint32_t(seconds * 2 * 480);
  // The delta as a variable-length number.
  std::vector<uint8_t> delta;
  delta.push_back(uint8_t(ticks & 0x7F));
  while (ticks >>= 7) delta.insert(delta.begin(), uint8_t(0x80 | (ticks & 0x7F)));
  track.insert(track.end(), delta.begin(), delta.end());
  track.insert(track.end(), {0x80, 60, 0, 0x00, 0x80, 64, 0, 0x00, 0x80, 67, 0, 0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> v = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  uint32_t n = uint32_t(track.size());
  v.insert(v.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  v.insert(v.end(), track.begin(), track.end());
  return v;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A sine tone encoded as MP3 by lame; empty when lame is missing.
inline std::vector<uint8_t> SineMp3(const std::string& dir, double freq, double seconds) {
  WriteBytes(dir + "/tone.wav", SineWav(freq, seconds, 2, 0.5));
  std::string cmd = "lame --quiet -b 128 " + dir + "/tone.wav " + dir + "/tone.mp3";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadBytes(dir + "/tone.mp3");
}

// A disc image of audio tracks of the given lengths (seconds), each a sine tone of its own
// pitch; writes disc.bin and disc.cue into dir and returns the CUE file.
inline std::string DiscImage(const std::string& dir, const std::vector<double>& tracks) {
  std::vector<uint8_t> bin;
  std::string cue = "FILE \"disc.bin\" BINARY\n";
  int64_t sector = 0;
  for (size_t t = 0; t < tracks.size(); ++t) {
    int64_t sectors = int64_t(tracks[t] * 75);
    char line[128];
    std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02lld:%02lld:%02lld\n", int(t + 1),
                  (long long)(sector / 4500), (long long)(sector / 75 % 60), (long long)(sector % 75));
    cue += line;
    auto s = SineSamples(330.0 * double(t + 1), double(sectors) / 75.0, 2, 0.4);
    s.resize(size_t(sectors) * 588 * 2);
    for (int16_t x : s) Put16(bin, uint16_t(x));
    sector += sectors;
  }
  WriteBytes(dir + "/disc.bin", bin);
  std::ofstream(dir + "/disc.cue") << cue;
  return dir + "/disc.cue";
}

// A recorded mix: stereo frames at 44.1 kHz.
struct Mix {
  std::vector<int16_t> s;
  int rate = 44100;
  bool Load(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f || info.channels != 2) {
      if (f) sf_close(f);
      return false;
    }
    rate = info.samplerate;
    s.resize(size_t(info.frames) * 2);
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    return true;
  }
  double Seconds() const { return double(s.size() / 2) / rate; }
  // Root mean square level (full scale 1) of a channel (0 left, 1 right, -1 both) in [a, b) s.
  double Rms(double a, double b, int channel = -1) const {
    size_t fa = size_t(std::max(0.0, a) * rate), fb = std::min(s.size() / 2, size_t(b * rate));
    double sum = 0;
    size_t n = 0;
    for (size_t i = fa; i < fb; ++i)
      for (int c = 0; c < 2; ++c)
        if (channel < 0 || channel == c) {
          double x = s[i * 2 + size_t(c)] / 32768.0;
          sum += x * x;
          ++n;
        }
    return n ? std::sqrt(sum / double(n)) : 0;
  }
  double Peak(double a, double b) const {
    size_t fa = size_t(a * rate), fb = std::min(s.size() / 2, size_t(b * rate));
    int m = 0;
    for (size_t i = fa * 2; i < fb * 2; ++i) m = std::max(m, std::abs(int(s[i])));
    return m / 32768.0;
  }
  // The first frame whose level passes a small threshold; -1 when none.
  int64_t FirstSound(double threshold = 0.01) const {
    for (size_t i = 0; i < s.size(); ++i)
      if (std::abs(s[i]) / 32768.0 > threshold) return int64_t(i / 2);
    return -1;
  }
};

}  // namespace kvtest
