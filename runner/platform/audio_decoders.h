// Decoders that turn sound files into 16-bit PCM: sample files through libsndfile, MIDI
// through FluidSynth and a General MIDI sound font, MP3 through libmpg123, audio CD sectors
// through libcdio. Used by the sound device only; nothing here touches OpenAL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::platform {

enum class AudioFormat { kUnknown, kWave, kMidi, kMp3, kOther };

// What a file's first bytes say it is. kOther: something libsndfile may still read
// (AIFF, FLAC, Ogg and the like).
AudioFormat SniffAudio(const uint8_t* data, size_t size);

// A source of interleaved 16-bit frames, read from the front; streams are decoded a
// piece at a time by the sound device's worker thread.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  int channels() const { return channels_; }
  int rate() const { return rate_; }
  // Length in frames; -1 when it cannot be known without decoding.
  int64_t length() const { return length_; }
  // Up to `frames` frames into out (channels() values each); 0 at the end.
  virtual int Read(int16_t* out, int frames) = 0;
  // Moves to a frame from the start; false when the decoder cannot.
  virtual bool Seek(int64_t frame) = 0;
  // MIDI only: the tempo factor of the whole performance.
  virtual void SetTempo(float /*factor*/) {}
  // Decoders that loop seamlessly on their own (MIDI, whose last notes ring on past the
  // last event) say true; the others are looped by seeking back to the start.
  virtual bool SetLoop(bool /*loop*/) { return false; }

 protected:
  int channels_ = 2;
  int rate_ = 44100;
  int64_t length_ = -1;
};

// Decoders over bytes held by the caller's shared buffer, or over a file. Null when the
// data is not of that kind or cannot be decoded; `error` then says why.
std::unique_ptr<AudioDecoder> OpenSampleDecoder(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                                std::string* error);
std::unique_ptr<AudioDecoder> OpenMidiDecoder(std::shared_ptr<const std::vector<uint8_t>> bytes,
                                              int rate, std::string* error);
std::unique_ptr<AudioDecoder> OpenMp3Decoder(const std::string& path, std::string* error);
// Any file the device can play: MIDI, MP3 or a sample format.
std::unique_ptr<AudioDecoder> OpenAnyDecoder(const std::string& path, int rate, std::string* error);

// The General MIDI sound font: $KVRUN_SOUNDFONT, else the system's default font; empty
// when none is installed.
std::string SoundFontPath();

// The length of a standard MIDI file in milliseconds at tempo factor 1, from its tempo
// map; -1 when the bytes are not a MIDI file.
int64_t MidiLengthMs(const uint8_t* data, size_t size);

}  // namespace kv::platform
