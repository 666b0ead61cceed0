/*
 * Builds the sound files the tests feed in, opens the audio library and binds its exports, and
 * reads back and measures what OpenAL Soft renders. LibHandle writes the OpenAL Soft configuration
 * and sets the environment before dlopen, and Lib binds every export by name through that handle.
 * The generated inputs and the render file both live in one per-process work folder, which is
 * removed when the process ends. A Session calls fna_Init on construction and fna_Free in Finish
 * before the render file is parsed. The level and pitch segmenters both group fixed windows
 * through Split.
 */
#include "audio_harness.h"

#include "tsan_suppressions.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fnatest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Little-endian, as RIFF requires: 0x1234 is pushed as 0x34 then 0x12, and Put32 writes its low
// half first.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const std::string& tag) {
  out.insert(out.end(), tag.begin(), tag.end());
}

// Reads little-endian values with no bounds check, so the caller must keep `at + 1` (or `at + 3`
// for Get32) inside `b`.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

// Removes the work folder when the test process ends.
struct WorkDirOwner {
  std::string path;
  // The path stays empty until WorkDir fills it, so nothing is removed if no folder was made;
  // removal errors are swallowed through `ec`.
  ~WorkDirOwner() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::vector<std::string>& ExportNames() {
  static const std::vector<std::string> names = {
      "fna_Init", "fna_Free", "fna_SetListenerPosition", "fna_SetListenerDirection",
      "fna_SetGroupVolume", "fna_GetGroupVolume", "fna_CreateEmitter", "fna_DestroyEmitter",
      "fna_Play", "fna_Pause", "fna_Stop", "fna_Rewind", "fna_IsPlaying", "fna_SetVolume",
      "fna_GetVolume", "fna_FadeVolume", "fna_SetType", "fna_GetType", "fna_SetLooping",
      "fna_SetPanning", "fna_SetPitch", "fna_SetPlayOffset", "fna_GetPlayOffset",
      "fna_Set3DMode", "fna_SetDistFactor", "fna_SetPosition", "fna_TrackPlay"};
  return names;
}

// The folder name carries the process id, so test processes running at the same time never share
// inputs or a render file. It is created on the first call and kept in a static owner so it is
// removed at exit.
const std::string& WorkDir() {
  static WorkDirOwner owner;
  if (owner.path.empty()) {
    auto dir = std::filesystem::temp_directory_path() /
               ("fna-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    owner.path = dir.string();
  }
  return owner.path;
}

std::string WorkPath(const std::string& name) { return WorkDir() + "/" + name; }

std::string RenderPath() { return WorkPath("render.wav"); }

std::string WriteAlConfig(const std::string& dir, const std::string& output) {
  std::string path = dir + "/alsoft.conf";
  std::ofstream conf(path);
  // Plain stereo speakers at 16 bits without dither, so that silence renders as zeros
  // and panning as a level difference between the two channels.
  conf << "[general]\n"
          "drivers = wave\n"
          "channels = stereo\n"
          "sample-type = int16\n"
          "frequency = 44100\n"
          "hrtf = false\n"
          "dither = false\n"
          "stereo-mode = speakers\n"
          "stereo-encoding = panpot\n"
          "[wave]\n"
          "file = "
       << output << "\n";
  return path;
}

// The lambda runs once per process. If dlopen throws, the static is not initialised and the next
// call tries again. RTLD_NOW resolves every symbol when the library opens.
void* LibHandle() {
  static void* handle = [] {
    // OpenAL Soft reads its configuration when the library first opens a device, so it
    // must be in place before anything is called.
    std::string conf = WriteAlConfig(WorkDir(), RenderPath());
    ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "wave", 1);
    void* h = ::dlopen(FNA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!h) throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
    return h;
  }();
  return handle;
}

const Library& Lib() {
  static const Library lib = [] {
    void* h = LibHandle();
    // Casts the symbol to the exact pointer type of the field it fills; a missing export throws
    // instead of leaving a null pointer.
    auto bind = [h](auto& fn, const char* name) {
      void* sym = ::dlsym(h, name);
      if (!sym) throw std::runtime_error(std::string("missing export ") + name);
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    Library l{};
    bind(l.Init, "fna_Init");
    bind(l.Free, "fna_Free");
    bind(l.SetListenerPosition, "fna_SetListenerPosition");
    bind(l.SetListenerDirection, "fna_SetListenerDirection");
    bind(l.SetGroupVolume, "fna_SetGroupVolume");
    bind(l.GetGroupVolume, "fna_GetGroupVolume");
    bind(l.CreateEmitter, "fna_CreateEmitter");
    bind(l.DestroyEmitter, "fna_DestroyEmitter");
    bind(l.Play, "fna_Play");
    bind(l.Pause, "fna_Pause");
    bind(l.Stop, "fna_Stop");
    bind(l.Rewind, "fna_Rewind");
    bind(l.IsPlaying, "fna_IsPlaying");
    bind(l.SetVolume, "fna_SetVolume");
    bind(l.GetVolume, "fna_GetVolume");
    bind(l.FadeVolume, "fna_FadeVolume");
    bind(l.SetType, "fna_SetType");
    bind(l.GetType, "fna_GetType");
    bind(l.SetLooping, "fna_SetLooping");
    bind(l.SetPanning, "fna_SetPanning");
    bind(l.SetPitch, "fna_SetPitch");
    bind(l.SetPlayOffset, "fna_SetPlayOffset");
    bind(l.GetPlayOffset, "fna_GetPlayOffset");
    bind(l.Set3DMode, "fna_Set3DMode");
    bind(l.SetDistFactor, "fna_SetDistFactor");
    bind(l.SetPosition, "fna_SetPosition");
    bind(l.TrackPlay, "fna_TrackPlay");
    return l;
  }();
  return lib;
}

// ---- input files ----

std::vector<uint8_t> BuildWav(const WavLayout& w) {
  // Widths under 8 bits are written as one byte per sample, so bitsPerSample 4 still produces
  // 8-bit data while the header declares 4.
  const int bytesPerSample = w.bitsPerSample / 8 > 0 ? w.bitsPerSample / 8 : 1;
  // For example, 0.5 s at 44100 Hz gives 22050 frames; each frame repeats the same value on every
  // channel.
  const size_t frames = size_t(w.seconds * w.sampleRate);
  std::vector<uint8_t> samples;
  for (size_t i = 0; i < frames; ++i) {
    double v = w.amplitude * std::sin(2 * kPi * w.frequency * double(i) / w.sampleRate);
    for (int c = 0; c < w.channels; ++c) {
      if (bytesPerSample == 1) {
        // 8-bit WAV is unsigned around 128, so amplitude 0.5 peaks at lround(191.5) = 192.
        samples.push_back(uint8_t(std::lround(128 + 127 * v)));
      } else {
        int32_t s = int32_t(std::lround(v * 32767));
        for (int b = 0; b < bytesPerSample; ++b) {
          // Wider samples keep the 16-bit value in their top bytes.
          int shift = 8 * (b - (bytesPerSample - 2));
          samples.push_back(shift < 0 ? 0 : uint8_t(s >> shift));
        }
      }
    }
  }
  // The extra bytes are counted in the data chunk's size, so the chunk ends on a partial frame.
  for (int i = 0; i < w.extraDataBytes; ++i) samples.push_back(0);

  std::vector<uint8_t> fmt;
  Put16(fmt, w.formatTag);
  Put16(fmt, w.channels);
  Put32(fmt, w.sampleRate);
  Put32(fmt, w.sampleRate * w.channels * bytesPerSample);
  Put16(fmt, w.channels * bytesPerSample);
  Put16(fmt, w.bitsPerSample);
  // The extension field is written only from size 18 up; anything longer is padded with zeros to
  // reach the declared size.
  if (w.fmtSize >= 18) Put16(fmt, w.extensionSize);
  while (fmt.size() < w.fmtSize) fmt.push_back(0);

  std::vector<uint8_t> body;
  PutTag(body, w.wave);
  PutTag(body, w.fmt);
  Put32(body, w.fmtSize);
  body.insert(body.end(), fmt.begin(), fmt.end());
  body.insert(body.end(), w.between.begin(), w.between.end());
  PutTag(body, w.data);
  // The delta is applied in 64 bits and then cast, so a negative result wraps to a large 32-bit
  // size.
  Put32(body, uint32_t(int64_t(samples.size()) + w.dataSizeDelta));
  body.insert(body.end(), samples.begin(), samples.end());

  std::vector<uint8_t> out;
  PutTag(out, w.riff);
  // The RIFF size counts everything after its own field, starting with the WAVE tag.
  Put32(out, uint32_t(int64_t(body.size()) + w.riffSizeDelta));
  out.insert(out.end(), body.begin(), body.end());
  // With the default SIZE_MAX, nothing is cut.
  if (out.size() > w.truncateTo) out.resize(w.truncateTo);
  return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Open and write failures both leave the stream failed, so either one throws here.
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string SineWav(const std::string& name, double seconds, double frequency, int channels,
                    double amplitude) {
  WavLayout w;
  w.seconds = seconds;
  w.frequency = frequency;
  w.channels = uint16_t(channels);
  w.amplitude = amplitude;
  std::string path = WorkPath(name);
  WriteBytes(path, BuildWav(w));
  return path;
}

std::string SineOgg(const std::string& name, double seconds, double frequency, int channels,
                    double amplitude, int rate) {
  std::string path = WorkPath(name);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot write " + path);

  vorbis_info vi;
  vorbis_info_init(&vi);
  // VBR quality 0.4; a failure throws before the file stream is closed.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f) != 0) {
    throw std::runtime_error("vorbis encoder set-up failed");
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);

  ogg_packet header, headerComment, headerCode;
  vorbis_analysis_headerout(&vd, &vc, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &headerComment);
  ogg_stream_packetin(&os, &headerCode);
  ogg_page og;
  auto writePage = [&] {
    std::fwrite(og.header, 1, size_t(og.header_len), out);
    std::fwrite(og.body, 1, size_t(og.body_len), out);
  };
  while (ogg_stream_flush(&os, &og) != 0) writePage();

  const long frames = long(seconds * rate);
  long done = 0;
  bool eos = false;
  // Audio is fed in chunks of at most 4096 frames. Once every frame is in, each pass calls
  // wrote(0) to mark the end of input. The loop stops only when a page carrying the end-of-stream
  // flag has been written.
  while (!eos) {
    long chunk = std::min<long>(4096, frames - done);
    if (chunk > 0) {
      float** buffer = vorbis_analysis_buffer(&vd, int(chunk));
      for (long i = 0; i < chunk; ++i) {
        double v = amplitude * std::sin(2 * kPi * frequency * double(done + i) / rate);
        for (int c = 0; c < channels; ++c) buffer[c][i] = float(v);
      }
      done += chunk;
      vorbis_analysis_wrote(&vd, int(chunk));
    } else {
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og) != 0) {
          writePage();
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
  }
  // The encoder state is released in reverse order of set-up, and then the file is closed.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  std::fclose(out);
  return path;
}

// ---- rendered output ----

Render ReadRender(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error("render is not a WAV file: " + path);
  }
  Render r;
  int channels = 0, bits = 0, tag = 0;
  size_t pos = 12;
  // Walks the chunks after the 12-byte RIFF header. Each chunk's body is padded to an even length,
  // which is why `size & 1` is added.
  while (pos + 8 <= b.size()) {
    std::string id(reinterpret_cast<const char*>(b.data() + pos), 4);
    size_t size = Get32(b, pos + 4);
    size_t body = pos + 8;
    if (id == "fmt ") {
      tag = int(Get16(b, body));
      channels = int(Get16(b, body + 2));
      r.rate = int(Get32(b, body + 4));
      bits = int(Get16(b, body + 14));
      // For WAVE_FORMAT_EXTENSIBLE, the real format tag is the first field of the sub-format GUID.
      if (tag == 0xFFFE) tag = int(Get16(b, body + 24));  // the sub-format
    } else if (id == "data") {
      // The writer may not have fixed the size of a file still open; take what is there.
      size_t end = std::min(b.size(), body + size);
      // Only the 16-bit stereo PCM that WriteAlConfig asks for is accepted; any other layout
      // throws instead of being misread.
      if (tag != 1 || bits != 16 || channels != 2) {
        throw std::runtime_error("render is not 16-bit stereo PCM");
      }
      // Each frame is 4 bytes: left then right int16, divided by 32768 so that -32768 maps to -1.
      // A trailing partial frame is dropped.
      for (size_t at = body; at + 4 <= end; at += 4) {
        r.left.push_back(float(int16_t(Get16(b, at))) / 32768.0f);
        r.right.push_back(float(int16_t(Get16(b, at + 2))) / 32768.0f);
      }
      // Chunks after the data chunk are ignored. A file without a data chunk yields a Render with
      // no samples.
      break;
    }
    pos = body + size + (size & 1);
  }
  return r;
}

// The range is clamped to the channel. For example, 0.1 to 0.2 s at 44100 Hz covers samples 4410
// to 8819; an empty or inverted range gives 0.
double Render::Rms(int channel, double from, double to) const {
  const std::vector<float>& s = channel == 0 ? left : right;
  size_t a = size_t(std::max(0.0, from) * rate), e = std::min(s.size(), size_t(to * rate));
  if (a >= e) return 0.0;
  double sum = 0;
  for (size_t i = a; i < e; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(e - a));
}

// The mean power of both channels: l = 0.3 and r = 0 give about 0.212.
double Render::RmsBoth(double from, double to) const {
  double l = Rms(0, from, to), r = Rms(1, from, to);
  return std::sqrt((l * l + r * r) / 2);
}

// Counts sign changes on the left channel only, with zero treated as positive; a 440 Hz tone gives
// about 880 per second.
double Render::CrossingRate(double from, double to) const {
  size_t a = size_t(std::max(0.0, from) * rate), e = std::min(left.size(), size_t(to * rate));
  if (a + 1 >= e) return 0.0;
  int crossings = 0;
  for (size_t i = a + 1; i < e; ++i) {
    if ((left[i - 1] < 0) != (left[i] < 0)) ++crossings;
  }
  return crossings / (double(e - a) / rate);
}

double Render::FirstSound(double threshold) const {
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::fabs(left[i]) > threshold || std::fabs(right[i]) > threshold) {
      return double(i) / rate;
    }
  }
  return -1;
}

double Render::LastSound(double threshold) const {
  // `i-- > 0` steps down from the last sample and also handles an empty render.
  for (size_t i = left.size(); i-- > 0;) {
    if (std::fabs(left[i]) > threshold || std::fabs(right[i]) > threshold) {
      return double(i) / rate;
    }
  }
  return -1;
}

double Render::LongestSilence(double from, double to, double threshold) const {
  size_t a = size_t(std::max(0.0, from) * rate), e = std::min(left.size(), size_t(to * rate));
  // A tone crosses zero, so silence is judged on short windows, not single samples.
  const size_t window = size_t(rate / 400);  // 2.5 ms, longer than half a period of 440 Hz
  size_t longest = 0, run = 0;
  // A trailing part shorter than one window is never examined, so the result moves in whole
  // windows (110 samples at 44100 Hz).
  for (size_t i = a; i + window <= e; i += window) {
    float peak = 0;
    for (size_t k = i; k < i + window; ++k) {
      peak = std::max({peak, std::fabs(left[k]), std::fabs(right[k])});
    }
    // Any loud window resets the run, so only consecutive quiet windows add up.
    run = peak > threshold ? 0 : run + window;
    longest = std::max(longest, run);
  }
  return double(longest) / rate;
}

double Segment::Level() const { return std::sqrt((a * a + b * b) / 2); }

std::string Describe(const std::vector<Segment>& segments) {
  std::string text;
  char line[128];
  for (const Segment& s : segments) {
    // Each segment appears as, for example, "[0.100-0.500 0.3536 0.3536] ".
    std::snprintf(line, sizeof line, "[%.3f-%.3f %.4f %.4f] ", s.start, s.end, s.a, s.b);
    text += line;
  }
  return text;
}

double Render::Audible(double from, double to) const {
  double heard = 0;
  const double step = 0.005;
  // Sums 5 ms steps whose combined RMS exceeds 0.02, stopping at the end of the render.
  for (double t = std::max(0.0, from); t < std::min(to, Seconds()); t += step) {
    if (RmsBoth(t, t + step) > 0.02) heard += step;
  }
  return heard;
}

namespace {

// Splits the render into windows, groups neighbouring windows whose measures stay
// within `tolerance` (relative, with `floor` as the smallest reference) of their
// group's mean, drops groups shorter than `minLength` and joins neighbours that have
// become alike.
template <class Measure>
std::vector<Segment> Split(const Render& r, double window, double tolerance, double floor,
                           double minLength, Measure measure) {
  // Relative difference, with `floor` as the smallest divisor, so near-silent values stay alike.
  // For example, x = 0.001 and y = 0.003 with floor 0.02 give 0.002 / 0.02 = 0.1, which is under
  // 0.12.
  auto alike = [&](double x, double y) {
    return std::fabs(x - y) / std::max({std::fabs(x), std::fabs(y), floor}) < tolerance;
  };
  struct Group {
    Segment seg;
    double sumA = 0, sumB = 0;
    int count = 0;
  };
  std::vector<Group> groups;
  for (double t = 0; t + window <= r.Seconds(); t += window) {
    auto [a, b] = measure(t, t + window);
    if (!groups.empty()) {
      Group& g = groups.back();
      // Each window is compared with the group's running mean rather than with the previous
      // window. A fade therefore starts a new group once it has drifted far enough from where the
      // group began.
      if (alike(a, g.sumA / g.count) && alike(b, g.sumB / g.count)) {
        g.sumA += a;
        g.sumB += b;
        ++g.count;
        g.seg.end = t + window;
        continue;
      }
    }
    Group g;
    g.seg.start = t;
    g.seg.end = t + window;
    g.sumA = a;
    g.sumB = b;
    g.count = 1;
    groups.push_back(g);
  }
  std::vector<Group> kept;
  for (Group& g : groups) {
    // Groups shorter than minLength, such as fade ramps and the edges of changes, are dropped;
    // 1e-9 absorbs the rounding of summed window times.
    if (g.seg.Length() + 1e-9 < minLength) continue;
    // Dropping a ramp can leave two alike groups side by side. They are joined by adding their
    // sums and counts, so the mean stays weighted by window count.
    if (!kept.empty()) {
      Group& last = kept.back();
      if (alike(g.sumA / g.count, last.sumA / last.count) &&
          alike(g.sumB / g.count, last.sumB / last.count)) {
        last.sumA += g.sumA;
        last.sumB += g.sumB;
        last.count += g.count;
        last.seg.end = g.seg.end;
        continue;
      }
    }
    kept.push_back(g);
  }
  std::vector<Segment> result;
  for (Group& g : kept) {
    g.seg.a = g.sumA / g.count;
    g.seg.b = g.sumB / g.count;
    result.push_back(g.seg);
  }
  return result;
}

}  // namespace

std::vector<Segment> Render::LevelSegments(double minLength) const {
  // 20 ms windows, 12 % tolerance, and a floor of 0.02 RMS, with left and right as the two
  // measures.
  return Split(*this, 0.02, 0.12, 0.02, minLength, [this](double from, double to) {
    return std::pair<double, double>(Rms(0, from, to), Rms(1, from, to));
  });
}

std::vector<Segment> Render::PitchSegments(double minLength) const {
  // 40 ms windows and 5 % tolerance, with a floor of 100 crossings per second. Windows quieter
  // than 0.02 RMS measure 0 so that silence forms its own groups, which are removed below; `b` is
  // always 0.
  std::vector<Segment> all =
      Split(*this, 0.04, 0.05, 100, minLength, [this](double from, double to) {
        return std::pair<double, double>(RmsBoth(from, to) > 0.02 ? CrossingRate(from, to) : 0,
                                         0.0);
      });
  std::vector<Segment> sounding;
  for (const Segment& s : all) {
    if (s.a > 0) sounding.push_back(s);
  }
  return sounding;
}

Session::Session() {
  // The first Session opens and binds the library through Lib(). The start time is taken after
  // Init, so Now() counts from an opened device.
  Lib().Init();
  start_ = std::chrono::steady_clock::now();
}

Session::~Session() {
  // Finish clears open_, so fna_Free is never called twice.
  if (open_) Lib().Free();
}

double Session::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Session::SleepUntil(double t) const {
  double wait = t - Now();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

bool Session::Advance(double id, double seconds) const {
  double from = Lib().GetPlayOffset(id);
  // The wait is measured in the emitter's play offset, not wall time, and gives up 5 s after the
  // requested length; it returns false on timeout.
  return WaitFor([&] { return Lib().GetPlayOffset(id) >= from + seconds; }, seconds + 5);
}

Render Session::Finish() {
  // fna_Free comes before the render file is read.
  Lib().Free();
  open_ = false;
  // FNA_TEST_KEEP_RENDERS=folder keeps every rendered file, named after its test, for
  // listening to or measuring by hand.
  if (const char* keep = std::getenv("FNA_TEST_KEEP_RENDERS")) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Copies are named "Suite.Test.wav"; outside a test they are named "render.wav". Folder and
    // copy errors are ignored through `ec`.
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "render";
    std::error_code ec;
    std::filesystem::create_directories(keep, ec);
    std::filesystem::copy_file(RenderPath(), std::string(keep) + "/" + name + ".wav",
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  return ReadRender(RenderPath());
}

}  // namespace fnatest
