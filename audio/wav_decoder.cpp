/*
 * Checks a RIFF/WAVE file held in memory and finds where its PCM samples lie, and reads whole game
 * files into memory for that check. ParseWav walks the bytes in one fixed order through a Reader
 * whose every read first checks how many bytes remain, so a short or damaged file ends in one of
 * the returned error texts rather than a read past the end. ReadWholeFile fills the byte vector
 * that ParseWav then takes, and WavInfo's offsets point into that same vector.
 */
#include "wav_decoder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "file_path.h"

namespace fna {
namespace {

constexpr const char* kWrongChunk = "WAV load error: wrong chunk found\n";
constexpr const char* kTooShort =
    "WAV load error: chunk size bigger than actual (incomplete/damaged file)\n";

// Bounds-checked little-endian reader over the file's bytes.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  size_t Pos() const { return pos_; }
  size_t Remaining() const { return bytes_.size() - pos_; }
  // Tag moves past the four bytes even when they differ; callers return at once on a mismatch, so
  // the moved position is never used afterwards.
  bool Tag(const char* tag) {
    if (Remaining() < 4) return false;
    bool same = std::memcmp(bytes_.data() + pos_, tag, 4) == 0;
    pos_ += 4;
    return same;
  }
  bool U16(uint32_t& v) {
    if (Remaining() < 2) return false;
    // Low byte first: the bytes 0x10 then 0x02 give 0x0210.
    v = bytes_[pos_] | (bytes_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Remaining() < 4) return false;
    v = uint32_t(bytes_[pos_]) | (uint32_t(bytes_[pos_ + 1]) << 8) |
        (uint32_t(bytes_[pos_ + 2]) << 16) | (uint32_t(bytes_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::string ParseWav(const std::vector<uint8_t>& bytes, WavInfo& info) {
  Reader r(bytes);
  uint32_t riffSize = 0;
  if (!r.Tag("RIFF")) return kWrongChunk;
  // The RIFF size counts the bytes after its own field, so it may not exceed what is left; a file
  // cut short fails here before any other chunk is looked at.
  if (!r.U32(riffSize) || riffSize > r.Remaining()) return kTooShort;
  if (r.Remaining() < 4) return kTooShort;
  if (!r.Tag("WAVE")) return "WAV load error: wrong format (only WAVE is supported)\n";
  if (r.Remaining() < 4) return kTooShort;
  if (!r.Tag("fmt ")) return kWrongChunk;

  uint32_t fmtSize = 0, tag = 0, channels = 0, rate = 0, byteRate = 0, align = 0, bits = 0;
  if (!r.U32(fmtSize)) return kTooShort;
  if (fmtSize != 16 && fmtSize != 18) return "WAV load error: this is not a PCM wave file\n";
  if (!r.U16(tag)) return kTooShort;
  if (tag != 1) return "WAV load error: this is a compressed wave file\n";
  if (!r.U16(channels)) return kTooShort;
  if (channels != 1 && channels != 2) {
    return "WAV load error: unsupported number of channels (only 1 or 2 are allowed)\n";
  }
  // Byte rate and block align are read only to step past them; the frame size below comes from
  // channels and bits alone.
  if (!r.U32(rate) || !r.U32(byteRate) || !r.U16(align) || !r.U16(bits)) return kTooShort;
  if (bits != 8 && bits != 16) {
    return "WAV load error: unsupported number of bits per sample (only 8 or 16 are "
           "allowed)\n";
  }
  // An 18-byte fmt chunk carries a two-byte extension size, and only an empty extension is taken.
  if (fmtSize == 18) {
    uint32_t extSize = 0;
    if (!r.U16(extSize)) return kTooShort;
    if (extSize != 0) return "WAV load error: extensions are not supported\n";
  }
  if (r.Remaining() < 4) return kTooShort;
  if (!r.Tag("data")) return kWrongChunk;
  uint32_t dataSize = 0;
  // The data size is checked against the bytes after its own field, so the samples always lie
  // inside `bytes`; anything after the data chunk is ignored.
  if (!r.U32(dataSize) || dataSize > r.Remaining()) return kTooShort;

  info.channels = int(channels);
  info.bitsPerSample = int(bits);
  info.sampleRate = rate;
  info.dataOffset = r.Pos();
  // OpenAL takes whole sample frames only; a trailing partial frame is dropped rather
  // than refusing the whole sound.
  size_t frame = size_t(channels) * (bits / 8);
  // Example: stereo 16-bit gives a 4-byte frame, so a dataSize of 1003 becomes 1000. The frame is
  // never zero, since channels and bits were checked above.
  info.dataSize = dataSize - dataSize % frame;
  return {};
}

bool ReadWholeFile(const std::string& name, std::vector<uint8_t>& bytes) {
  // The unique_ptr closes the file on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenGameFile(name), &std::fclose);
  if (!file) return false;
  bytes.clear();
  uint8_t chunk[65536];
  for (;;) {
    size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    // A short read ends the loop both at end of file and on an error; ferror below tells the two
    // apart.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) {
    // EIO marks a read failure, since the header promises errno is set whenever false is returned.
    errno = EIO;
    return false;
  }
  return true;
}

}  // namespace fna
