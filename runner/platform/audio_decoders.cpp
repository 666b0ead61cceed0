/*
 * Turns sound data into interleaved 16-bit frames behind the AudioDecoder interface. Sample
 * formats are read by libsndfile from an in-memory buffer through virtual I/O callbacks, MIDI is
 * rendered by a FluidSynth player and synth, and MP3 is streamed from the path by libmpg123.
 * OpenAnyDecoder uses SniffAudio on a file's first bytes to pick a decoder, and reads the whole
 * file into a shared buffer that the in-memory decoders keep alive. MidiLengthMs walks the MIDI
 * tracks and tempo map itself, so a length is known before any synth exists.
 */
#include "platform/audio_decoders.h"

#include <fluidsynth.h>
#include <mpg123.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace kv::platform {
namespace {

// True when tag's bytes appear at offset at and all of them lie within the n bytes; tag's
// terminating zero is not compared.
bool StartsWith(const uint8_t* d, size_t n, const char* tag, size_t at = 0) {
  size_t len = std::strlen(tag);
  return n >= at + len && std::memcmp(d + at, tag, len) == 0;
}

// The offset of the "MThd" chunk: at the start, or inside a RIFF MIDI ("RMID") file.
int64_t MidiStart(const uint8_t* d, size_t n) {
  if (StartsWith(d, n, "MThd")) return 0;
  // A RIFF MIDI file has "RMID" at byte 8; its MThd chunk is searched for from byte 12 on, within
  // the first 256 bytes only.
  if (StartsWith(d, n, "RIFF") && StartsWith(d, n, "RMID", 8)) {
    for (size_t i = 12; i + 4 <= n && i < 256; ++i)
      if (std::memcmp(d + i, "MThd", 4) == 0) return int64_t(i);
  }
  return -1;
}

// Big-endian reads, as every field of a standard MIDI file uses; the caller must make sure the
// bytes exist.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// ---- libsndfile over bytes in memory ----

struct MemoryFile {
  // Shared ownership keeps the bytes alive for as long as the decoder reads them.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  sf_count_t pos = 0;
};

sf_count_t MemLength(void* u) { return sf_count_t(static_cast<MemoryFile*>(u)->bytes->size()); }
// Positions are taken from the start, the current position or the end, as whence says; a result
// before the start or past the end fails with -1 and leaves pos unchanged.
sf_count_t MemSeek(sf_count_t offset, int whence, void* u) {
  auto* m = static_cast<MemoryFile*>(u);
  sf_count_t size = sf_count_t(m->bytes->size());
  sf_count_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? size : 0;
  sf_count_t p = base + offset;
  if (p < 0 || p > size) return -1;
  m->pos = p;
  return p;
}
// Copies at most what remains after pos, so a read at or past the end returns 0, which libsndfile
// takes as the end of data.
sf_count_t MemRead(void* ptr, sf_count_t count, void* u) {
  auto* m = static_cast<MemoryFile*>(u);
  sf_count_t left = sf_count_t(m->bytes->size()) - m->pos;
  sf_count_t n = std::max<sf_count_t>(0, std::min(count, left));
  if (n > 0) std::memcpy(ptr, m->bytes->data() + m->pos, size_t(n));
  m->pos += n;
  return n;
}
// The buffer is read-only, so writes report nothing written.
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* u) { return static_cast<MemoryFile*>(u)->pos; }

class SampleDecoder final : public AudioDecoder {
 public:
  ~SampleDecoder() override {
    if (file_) sf_close(file_);
  }
  bool Open(std::shared_ptr<const std::vector<uint8_t>> bytes, std::string* error) {
    mem_.bytes = std::move(bytes);
    // One static callback table serves every decoder; each instance passes its own mem_ as user
    // data, so mem_ must stay in place while file_ is open.
    static SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    file_ = sf_open_virtual(&io, SFM_READ, &info, &mem_);
    if (!file_) {
      if (error) *error = sf_strerror(nullptr);
      return false;
    }
    // Only mono or stereo at 1 kHz to 384 kHz is accepted; on this failure file_ stays open and
    // the destructor closes it.
    if (info.channels < 1 || info.channels > 2 || info.samplerate < 1000 ||
        info.samplerate > 384000 || info.frames < 0) {
      if (error) *error = "unsupported channel count or sample rate";
      return false;
    }
    channels_ = info.channels;
    rate_ = info.samplerate;
    length_ = info.frames;
    return true;
  }
  int Read(int16_t* out, int frames) override {
    // frames counts frames, not samples, so out needs frames * channels() values; errors and the
    // end both come back as 0.
    sf_count_t n = sf_readf_short(file_, out, frames);
    return n > 0 ? int(n) : 0;
  }
  bool Seek(int64_t frame) override { return sf_seek(file_, frame, SEEK_SET) >= 0; }

 private:
  MemoryFile mem_;
  SNDFILE* file_ = nullptr;
};

// ---- MIDI through FluidSynth ----

void SilenceFluidSynth() {
  // FluidSynth's logging is switched off at every level, once per process, before the first synth
  // is made.
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  });
}

class MidiDecoder final : public AudioDecoder {
 public:
  ~MidiDecoder() override {
    if (player_) {
      fluid_player_stop(player_);
      delete_fluid_player(player_);
    }
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }
  bool Open(std::shared_ptr<const std::vector<uint8_t>> bytes, int rate, std::string* error) {
    bytes_ = std::move(bytes);
    // Open only checks the data and finds the sound font; Start makes the synth on the first Read
    // or Seek.
    int64_t start = MidiStart(bytes_->data(), bytes_->size());
    if (start < 0) {
      if (error) *error = "not a MIDI file";
      return false;
    }
    start_ = size_t(start);
    // The length comes from the tempo map up front, because the player gives none; -1 means the
    // header or tracks are too damaged to walk.
    length_ms_ = MidiLengthMs(bytes_->data(), bytes_->size());
    if (length_ms_ < 0) {
      if (error) *error = "damaged MIDI file";
      return false;
    }
    font_ = SoundFontPath();
    if (font_.empty()) {
      if (error) *error = "no General MIDI sound font is installed";
      // The missing-font notice goes to stderr once per process, however many MIDI files fail to
      // open.
      static std::once_flag told;
      std::call_once(told, [] {
        std::fprintf(stderr,
                     "kvrun: no General MIDI sound font found, so MIDI music is silent (install "
                     "timgm6mb-soundfont, or name a .sf2 file in KVRUN_SOUNDFONT)\n");
      });
      return false;
    }
    rate_ = rate;
    channels_ = 2;
    // Frames from milliseconds: 90000 ms at 44100 Hz is 3969000 frames.
    length_ = length_ms_ * rate / 1000;
    return true;
  }
  int Read(int16_t* out, int frames) override {
    if (!Start()) return 0;
    // Once the player stops, at most tail_ more frames are rendered, half a second from the last
    // player start or seek, and then 0 ends the stream.
    if (fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) {
      // The notes still sounding die away for a moment after the last event.
      if (tail_ <= 0) return 0;
      frames = std::min(frames, tail_);
      tail_ -= frames;
    }
    // Left samples go to the even slots of out and right samples to the odd ones, each with a
    // stride of 2, which gives interleaved stereo.
    fluid_synth_write_s16(synth_, frames, out, 0, 2, out, 1, 2);
    return frames;
  }
  bool Seek(int64_t frame) override {
    // Rewinding a decoder that has not started needs nothing, because Start begins at the top
    // anyway.
    if (frame == 0 && !synth_) return true;
    if (!Start()) return false;
    fluid_synth_all_sounds_off(synth_, -1);
    // Ticks from milliseconds at the standard tempo of 120 beats a minute; a file whose
    // tempo differs lands near, not on, the asked-for time.
    const int64_t ms = frame * 1000 / rate_;
    const uint16_t division = Be16(bytes_->data() + start_ + 12);
    // With SMPTE division, the high byte is minus the frames per second and the low byte is ticks
    // per frame; otherwise division is ticks per quarter note. At 480 ticks a quarter, 1000 ms
    // gives 1000 * 1000 * 480 / 500000 = 960 ticks.
    int ticks = (division & 0x8000) ? int(ms * (-int8_t(division >> 8)) * (division & 0xFF) / 1000)
                                    : int(ms * 1000 * division / 500000);
    if (frame == 0) {
      // Restarting from the top: a fresh player keeps the file's own tempo map exact.
      fluid_player_stop(player_);
      delete_fluid_player(player_);
      player_ = nullptr;
      return MakePlayer();
    }
    tail_ = rate_ / 2;
    return fluid_player_seek(player_, ticks) == FLUID_OK;
  }
  bool SetLoop(bool loop) override {
    loop_ = loop;
    // -1 loops forever and 1 plays once; loop_ is kept so that a player made later by MakePlayer
    // gets the same setting.
    if (player_) fluid_player_set_loop(player_, loop ? -1 : 1);
    return true;
  }
  void SetTempo(float factor) override {
    tempo_ = factor;
    if (player_) fluid_player_set_tempo(player_, FLUID_PLAYER_TEMPO_INTERNAL, factor);
  }

 private:
  // The synth and its sound font are made on first use, on the thread that decodes.
  bool Start() {
    // Once a synth exists, the answer rests only on whether a player was made; failed_ keeps a
    // failed start from being retried on every call.
    if (synth_) return player_ != nullptr;
    if (failed_) return false;
    SilenceFluidSynth();
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", rate_);
    // Timing by samples rendered, not by the clock, ties playback to how fast Read is called.
    fluid_settings_setstr(settings_, "player.timing-source", "sample");
    fluid_settings_setint(settings_, "synth.lock-memory", 0);
    fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
    fluid_settings_setnum(settings_, "synth.gain", 0.5);
    synth_ = new_fluid_synth(settings_);
    // On failure, settings_ and any synth_ are left for the destructor to free.
    if (!synth_ || fluid_synth_sfload(synth_, font_.c_str(), 1) == FLUID_FAILED) {
      failed_ = true;
      return false;
    }
    return MakePlayer();
  }
  bool MakePlayer() {
    player_ = new_fluid_player(synth_);
    if (!player_ ||
        fluid_player_add_mem(player_, bytes_->data() + start_, bytes_->size() - start_) != FLUID_OK) {
      failed_ = true;
      return false;
    }
    fluid_player_set_tempo(player_, FLUID_PLAYER_TEMPO_INTERNAL, tempo_);
    fluid_player_set_loop(player_, loop_ ? -1 : 1);
    fluid_player_play(player_);
    tail_ = rate_ / 2;
    return true;
  }

  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  size_t start_ = 0;
  int64_t length_ms_ = 0;
  std::string font_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_player_t* player_ = nullptr;
  bool failed_ = false;
  float tempo_ = 1.0f;
  bool loop_ = false;
  int tail_ = 0;
};

// ---- MP3 through libmpg123 ----

class Mp3Decoder final : public AudioDecoder {
 public:
  ~Mp3Decoder() override {
    if (handle_) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
    }
  }
  bool Open(const std::string& path, std::string* error) {
    int err = 0;
    handle_ = mpg123_new(nullptr, &err);
    if (!handle_) {
      if (error) *error = "cannot start the MP3 decoder";
      return false;
    }
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Every output format is cleared, then each rate libmpg123 supports is allowed in mono and
    // stereo signed 16-bit only.
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
      mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(handle_, path.c_str()) != MPG123_OK ||
        mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || channels < 1 ||
        channels > 2) {
      if (error) *error = "not a playable MP3 file";
      return false;
    }
    // The output is pinned to the format found, so the stream keeps one rate and one channel
    // count.
    mpg123_format_none(handle_);
    mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16);
    rate_ = int(rate);
    channels_ = channels;
    // Scanning the whole file makes mpg123_length exact; a length of 0 or less is stored as -1,
    // meaning unknown.
    mpg123_scan(handle_);
    off_t n = mpg123_length(handle_);
    length_ = n > 0 ? int64_t(n) : -1;
    return true;
  }
  int Read(int16_t* out, int frames) override {
    // Bytes wanted are frames * channels * 2; for example, 1024 stereo frames is 4096 bytes.
    size_t want = size_t(frames) * size_t(channels_) * 2, got = 0;
    while (got < want) {
      size_t done = 0;
      int r = mpg123_read(handle_, reinterpret_cast<unsigned char*>(out) + got, want - got, &done);
      got += done;
      // A format-change notice is passed over and reading goes on; any other error, or a read that
      // gives nothing, ends the loop.
      if (r == MPG123_NEW_FORMAT) continue;
      if (r != MPG123_OK) break;
      if (done == 0) break;
    }
    return int(got / (size_t(channels_) * 2));
  }
  bool Seek(int64_t frame) override { return mpg123_seek(handle_, off_t(frame), SEEK_SET) >= 0; }

 private:
  mpg123_handle* handle_ = nullptr;
};

// Returns null when the file cannot be opened, is not a regular file, is larger than limit bytes
// or reads short. An empty file gives an empty buffer without calling fread.
std::shared_ptr<std::vector<uint8_t>> ReadWholeFile(const std::string& path, size_t limit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  struct stat st{};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > limit) {
    std::fclose(f);
    return nullptr;
  }
  auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(st.st_size));
  size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
  if (got != bytes->size()) return nullptr;
  return bytes;
}


}  // namespace

AudioFormat SniffAudio(const uint8_t* d, size_t n) {
  if (n >= 12 && StartsWith(d, n, "RIFF") && StartsWith(d, n, "WAVE", 8)) return AudioFormat::kWave;
  if (n >= 12 && (StartsWith(d, n, "RIFX") || StartsWith(d, n, "RF64")) && StartsWith(d, n, "WAVE", 8))
    return AudioFormat::kWave;
  if (MidiStart(d, n) >= 0) return AudioFormat::kMidi;
  if (StartsWith(d, n, "ID3")) return AudioFormat::kMp3;
  // An MPEG audio frame starts with 11 set sync bits, and its layer bits must not be 00.
  if (n >= 4 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0 && (d[1] & 0x06) != 0) return AudioFormat::kMp3;
  // Any other input of four or more bytes may still be a format libsndfile reads; fewer bytes
  // cannot be judged.
  if (n >= 4) return AudioFormat::kOther;
  return AudioFormat::kUnknown;
}

std::string SoundFontPath() {
  // A non-empty KVRUN_SOUNDFONT is the only choice: if it names no regular file, the result is
  // empty and the system paths are not tried.
  if (const char* env = std::getenv("KVRUN_SOUNDFONT"); env && *env) {
    struct stat st{};
    return stat(env, &st) == 0 && S_ISREG(st.st_mode) ? std::string(env) : std::string();
  }
  for (const char* p : {"/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
                        "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2"}) {
    struct stat st{};
    if (stat(p, &st) == 0 && S_ISREG(st.st_mode)) return p;
  }
  return {};
}

int64_t MidiLengthMs(const uint8_t* data, size_t size) {
  int64_t start = MidiStart(data, size);
  // The 14 bytes of the MThd chunk must fit; its length field, at least 6, says where the first
  // track chunk begins.
  if (start < 0 || size_t(start) + 14 > size) return -1;
  const uint8_t* d = data + start;
  size_t n = size - size_t(start);
  if (Be32(d + 4) < 6) return -1;
  const uint16_t tracks = Be16(d + 10), division = Be16(d + 12);
  if (division == 0) return -1;
  // When two tracks set a tempo at the same tick, the later track's value is kept.
  std::map<uint64_t, uint32_t> tempos;  // tick -> microseconds per quarter note
  uint64_t end_tick = 0;
  size_t pos = 8 + Be32(d + 4);
  for (uint16_t t = 0; t < tracks && pos + 8 <= n; ++t) {
    uint32_t len = Be32(d + pos + 4);
    bool is_track = std::memcmp(d + pos, "MTrk", 4) == 0;
    // A chunk's stop is clamped to the end of the data, and chunks that are not MTrk are stepped
    // over.
    size_t p = pos + 8, stop = std::min<size_t>(n, p + len);
    pos = p + len > n ? n : p + len;
    if (!is_track) continue;
    uint64_t tick = 0;
    uint8_t status = 0;
    // Variable-length numbers carry 7 bits a byte, and a set high bit means more bytes follow;
    // more than 4 bytes, or running into stop, ends the track. The bytes 0x81 0x00 give 128.
    auto varlen = [&](uint64_t& v) {
      v = 0;
      for (int i = 0; i < 4 && p < stop; ++i) {
        uint8_t b = d[p++];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
      }
      return false;
    };
    while (p < stop) {
      uint64_t delta = 0;
      if (!varlen(delta)) break;
      tick += delta;
      if (p >= stop) break;
      uint8_t b = d[p];
      if (b & 0x80) {
        status = b;
        ++p;
      }
      // Meta events are type, length and data; type 0x51 with 3 bytes is a tempo in microseconds
      // per quarter note, and 0x2F ends the track.
      if (status == 0xFF) {
        if (p >= stop) break;
        uint8_t type = d[p++];
        uint64_t l = 0;
        if (!varlen(l) || p + l > stop) break;
        if (type == 0x51 && l == 3) tempos[tick] = uint32_t(d[p]) << 16 | uint32_t(d[p + 1]) << 8 | d[p + 2];
        p += size_t(l);
        // Running status does not carry past meta or system exclusive events.
        status = 0;
        if (type == 0x2F) break;
      } else if (status == 0xF0 || status == 0xF7) {
        uint64_t l = 0;
        if (!varlen(l) || p + l > stop) break;
        p += size_t(l);
        status = 0;
      } else if (status >= 0x80) {
        int hi = status & 0xF0;
        // Program change and channel pressure carry one data byte; the other channel messages
        // carry two.
        p += (hi == 0xC0 || hi == 0xD0) ? 1 : 2;
      } else {
        break;  // running status without a status byte
      }
      end_tick = std::max(end_tick, tick);
    }
  }
  // With SMPTE division, ticks are a fixed time: 25 fps at 40 ticks a frame is 1000 ticks a
  // second, so end_tick 5000 gives 5000 ms.
  if (division & 0x8000) {
    int fps = -int8_t(division >> 8), per_frame = division & 0xFF;
    if (fps <= 0 || per_frame == 0) return -1;
    return int64_t(end_tick * 1000 / uint64_t(fps * per_frame));
  }
  // Time runs at 500000 us a quarter until the first tempo change, and each tempo then holds until
  // the next one. At 480 ticks a quarter with no changes, 1920 ticks is 2000 ms.
  double us = 0, tempo = 500000;
  uint64_t last = 0;
  for (const auto& [tick, t] : tempos) {
    if (tick >= end_tick) break;
    us += double(tick - last) * tempo / division;
    last = tick;
    tempo = t;
  }
  us += double(end_tick - last) * tempo / division;
  return int64_t(us / 1000.0);
}

// Returns null when bytes is null, leaving error as it was, or when Open fails, in which case Open
// has set error.
std::unique_ptr<AudioDecoder> OpenSampleDecoder(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                std::string* error) {
  auto d = std::make_unique<SampleDecoder>();
  if (!bytes || !d->Open(std::move(bytes), error)) return nullptr;
  return d;
}

std::unique_ptr<AudioDecoder> OpenMidiDecoder(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                              int rate, std::string* error) {
  auto d = std::make_unique<MidiDecoder>();
  if (!bytes || !d->Open(std::move(bytes), rate, error)) return nullptr;
  return d;
}

std::unique_ptr<AudioDecoder> OpenMp3Decoder(const std::string& path, std::string* error) {
  auto d = std::make_unique<Mp3Decoder>();
  if (!d->Open(path, error)) return nullptr;
  return d;
}

std::unique_ptr<AudioDecoder> OpenAnyDecoder(const std::string& path, int rate, std::string* error) {
  // Only the first 16 bytes are read to pick a decoder; a shorter file is sniffed on the bytes it
  // has.
  uint8_t head[16] = {};
  size_t got = 0;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  } else {
    if (error) *error = "cannot open the file";
    return nullptr;
  }
  AudioFormat format = SniffAudio(head, got);
  if (format == AudioFormat::kMp3) return OpenMp3Decoder(path, error);
  // Files that are not MP3 are read whole, up to 256 MiB.
  constexpr size_t kLimit = size_t(256) << 20;
  auto bytes = ReadWholeFile(path, kLimit);
  if (!bytes) {
    if (error) *error = "cannot read the file";
    return nullptr;
  }
  if (format == AudioFormat::kMidi) return OpenMidiDecoder(bytes, rate, error);
  if (auto d = OpenSampleDecoder(bytes, error)) return d;
  // Input not sniffed as MIDI or MP3 goes to libsndfile first, then to libmpg123, and error ends
  // up holding the last attempt's reason.
  return OpenMp3Decoder(path, error);  // MP3 without ID3 tag or frame sync at byte 0
}

}  // namespace kv::platform
