// The decoders on good files and on damaged ones: lengths read from MIDI tempo maps, and
// truncated or scrambled WAV, MIDI and MP3 data that must be refused or decoded without
// harm.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "audio_fixtures.h"
#include "platform/audio_decoders.h"

namespace kvtest {
namespace {

using kv::platform::AudioDecoder;
using kv::platform::AudioFormat;

// The decoders take their bytes as a shared, read-only vector. The built buffer is moved into one.
std::shared_ptr<const std::vector<uint8_t>> Share(std::vector<uint8_t> v) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(v));
}

// Each case pairs leading bytes with the kind SniffAudio must report. An ID3 tag and a bare frame
// header both mean MP3, an Ogg page is reported as kOther, and the first two bytes of a RIFF
// header alone are reported as unknown.
TEST(Decoders, SniffingTellsTheKinds) {
  struct Case {
    std::vector<uint8_t> bytes;
    AudioFormat format;
  } cases[] = {
      {SineWav(440, 0.01), AudioFormat::kWave},
      {Midi(0.5), AudioFormat::kMidi},
      {{'I', 'D', '3', 4, 0, 0, 0, 0}, AudioFormat::kMp3},
      {{0xFF, 0xFB, 0x90, 0x00}, AudioFormat::kMp3},
      {{'O', 'g', 'g', 'S', 0}, AudioFormat::kOther},
      {{'R', 'I'}, AudioFormat::kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::platform::SniffAudio(c.bytes.data(), c.bytes.size()), c.format);
}

TEST(Decoders, MidiLengthFollowsTheTempoMap) {
  EXPECT_EQ(kv::platform::MidiLengthMs(Midi(1.0).data(), Midi(1.0).size()), 1000);
  EXPECT_EQ(kv::platform::MidiLengthMs(Midi(2.5).data(), Midi(2.5).size()), 2500);
  // Twice as slow (1,000,000 microseconds a quarter note) from tick 0: twice as long.
  std::vector<uint8_t> slow = Midi(1.0);
  // Bytes 26 to 28 become 0x0F4240, which is 1,000,000 microseconds. That doubles the expected
  // length from 1000 to 2000 ms.
  slow[22 + 4] = 0x0F, slow[22 + 5] = 0x42, slow[22 + 6] = 0x40;
  EXPECT_EQ(kv::platform::MidiLengthMs(slow.data(), slow.size()), 2000);
  // Timecode division: 25 frames of 40 ticks a second.
  std::vector<uint8_t> smpte = Midi(1.0);
  // A negative high byte selects timecode division. 25 frames of 40 ticks each make 1000 ticks a
  // second, so the expected 960 ms is 960 ticks at that rate.
  smpte[12] = uint8_t(-25), smpte[13] = 40;
  EXPECT_EQ(kv::platform::MidiLengthMs(smpte.data(), smpte.size()), 960 * 1000 / 1000);
  std::vector<uint8_t> not_midi = SineWav(440, 0.01);
  // Data that is not MIDI gives -1 instead of a length.
  EXPECT_EQ(kv::platform::MidiLengthMs(not_midi.data(), not_midi.size()), -1);
}

// A stereo 0.5 s tone at 44,100 Hz has 22,050 frames. Read counts frames, so the buffer holds 4096
// two-sample frames. After Seek(22000), 50 frames remain.
TEST(Decoders, SampleFilesDecodeToTheirFrames) {
  auto d = kv::platform::OpenSampleDecoder(Share(SineWav(440, 0.5, 2)), nullptr);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->channels(), 2);
  EXPECT_EQ(d->rate(), 44100);
  EXPECT_EQ(d->length(), 22050);
  std::vector<int16_t> buf(4096 * 2);
  int64_t total = 0;
  for (int n; (n = d->Read(buf.data(), 4096)) > 0;) total += n;
  EXPECT_EQ(total, 22050);
  EXPECT_TRUE(d->Seek(22000));
  EXPECT_EQ(d->Read(buf.data(), 4096), 50);
}

// Every decoder meets truncations and scramblings of a good file of its kind; each either
// refuses it or gives a bounded amount of sound, quickly.
TEST(Decoders, DamagedFilesAreRefusedOrDecodedSafely) {
  // One folder holds the MP3 made by SineMp3 and each damaged file written for the path-based
  // decoder.
  char tmpl[] = "/tmp/kvdecodeXXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> originals = {
      {"wav", SineWav(440, 0.2, 2)}, {"mid", Midi(0.3)}, {"mp3", SineMp3(dir, 440, 0.3)}};
  // A fixed seed gives the same scrambled copies on every run, so a failing case can be repeated.
  std::mt19937 rng(12345);
  std::vector<int16_t> buf(4096 * 2);
  for (const auto& [kind, good] : originals) {
    ASSERT_FALSE(good.empty()) << kind;
    std::vector<std::vector<uint8_t>> damaged;
    // The small fixed cuts end early in the file, the half cut ends in the middle and the last cut
    // is one byte short. std::min keeps a cut within a short file.
    for (size_t cut : {size_t(0), size_t(1), size_t(4), size_t(12), size_t(20), size_t(44), good.size() / 2, good.size() - 1})
      damaged.emplace_back(good.begin(), good.begin() + long(std::min(cut, good.size())));
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> v = good;
      // Copy i changes 1 + i % 8 bytes among its first 64 + 16·i bytes. For example, copy 10
      // changes three bytes in the first 224, so the damage spreads deeper as i grows.
      for (int k = 0; k < 1 + i % 8; ++k) v[rng() % std::min<size_t>(v.size(), 64 + 16 * size_t(i))] = uint8_t(rng());
      damaged.push_back(std::move(v));
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
      SCOPED_TRACE(kind + " case " + std::to_string(i));
      const auto start = std::chrono::steady_clock::now();
      const std::string path = dir + "/damaged." + kind;
      // OpenAnyDecoder reads from a path, so each case is also written to disk under the kind's
      // extension.
      WriteBytes(path, damaged[i]);
      std::vector<std::unique_ptr<AudioDecoder>> decoders;
      decoders.push_back(kv::platform::OpenSampleDecoder(Share(damaged[i]), nullptr));
      decoders.push_back(kv::platform::OpenMidiDecoder(Share(damaged[i]), 44100, nullptr));
      decoders.push_back(kv::platform::OpenAnyDecoder(path, 44100, nullptr));
      // Only the call itself is exercised here; its result is ignored.
      kv::platform::MidiLengthMs(damaged[i].data(), damaged[i].size());
      for (auto& d : decoders) {
        if (!d) continue;
        EXPECT_GE(d->channels(), 1);
        EXPECT_LE(d->channels(), 2);
        int64_t frames = 0;
        // At most 200 reads of 4096 frames, 819,200 frames or about 18.6 s at 44,100 Hz, bound a
        // decoder that never reports an end.
        for (int n, reads = 0; reads < 200 && (n = d->Read(buf.data(), 4096)) > 0; ++reads) {
          ASSERT_LE(n, 4096);
          frames += n;
        }
        // A seek after reading is exercised too; its result is not checked.
        d->Seek(0);
      }
      // The five-second limit covers opening, reading and seeking by all three decoders for one
      // case.
      EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    }
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace kvtest
