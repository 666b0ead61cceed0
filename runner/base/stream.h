// CStream: the in-memory byte stream that carries game data, saved games and the
// text form of data structures, with the typed readers and writers of the format.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// Thrown by every exact read that runs out of bytes and by a damaged compressed block.
// The loader catches it at the top and shows its corrupted-data message.
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Thrown by HexToStream for a pair that is not a hexadecimal number.
class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TBitmap32;

// What one compressed block of game data may inflate to in memory: a few bytes that claim
// gigabytes are damaged data, not a reason to exhaust memory.
inline constexpr size_t kMaxBlockBytes = size_t(256) << 20;
// The bundled library file is much smaller than any other block may be.
inline constexpr size_t kMaxLibraryFileBytes = size_t(64) << 20;

class CStream {
 public:
  CStream() = default;
  explicit CStream(std::vector<uint8_t> bytes) : buf_(std::move(bytes)) {}

  // Whole-file load and save; false when the file cannot be read or written.
  bool LoadFromFile(const std::string& path);
  bool SaveToFile(const std::string& path) const;

  size_t Size() const { return buf_.size(); }
  size_t Position() const { return pos_; }
  void SetPosition(size_t p) { pos_ = p; }
  void Seek(size_t p) { pos_ = p; }
  size_t Remaining() const { return pos_ < buf_.size() ? buf_.size() - pos_ : 0; }
  void Clear() {
    buf_.clear();
    buf_.shrink_to_fit();
    pos_ = 0;
  }

  uint8_t* Data() { return buf_.data(); }
  const uint8_t* Data() const { return buf_.data(); }
  std::vector<uint8_t>& Bytes() { return buf_; }
  const std::vector<uint8_t>& Bytes() const { return buf_; }

  // Exact read: throws ReadError when fewer than n bytes remain.
  void ReadExact(void* dst, size_t n);
  // Plain read: returns how many bytes it got.
  size_t Read(void* dst, size_t n);
  // Advances by n bytes, throwing when they are not there.
  void Skip(size_t n);
  void Write(const void* src, size_t n);
  // Copies n bytes from the current position of another stream (exact).
  void CopyFrom(CStream& other, size_t n);

  int32_t ReadInteger();
  bool ReadBoolean();
  double ReadReal();
  std::string ReadString();
  std::unique_ptr<CStream> ReadBlock();
  // A compressed block, inflated; one that would come out larger than max_bytes is refused
  // (ReadError) before more than that is taken.
  std::unique_ptr<CStream> ReadCompressedBlock(size_t max_bytes = kMaxBlockBytes);
  // The compressed bytes of the next block, not inflated (for InflateReader); advances.
  std::pair<const uint8_t*, size_t> ReadCompressedBytes();
  // An optional bitmap: nullptr when absent or when its content cannot be decoded.
  std::unique_ptr<TBitmap32> ReadBitmap();
  void ReadGuid(uint8_t out[16]) { ReadExact(out, 16); }

  void WriteInteger(int32_t v);
  void WriteBoolean(bool v) { WriteInteger(v ? 1 : 0); }
  void WriteReal(double v);
  void WriteString(const std::string& s);

 private:
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
};

// Inflates a complete zlib stream; throws ReadError when it is damaged, ends early or
// comes out larger than max_bytes.
std::vector<uint8_t> Inflate(const uint8_t* data, size_t n, size_t max_bytes = kMaxBlockBytes);
// The same into `out` (its size becomes the inflated size), using the room it already has:
// a buffer used again and again is allocated and cleared only while it grows.
void InflateInto(const uint8_t* data, size_t n, std::vector<uint8_t>& out, size_t max_bytes = kMaxBlockBytes);
// The calling thread's own buffer for InflateInto, kept from block to block; trimming
// drops it when it has grown very large.
std::vector<uint8_t>& ThreadInflateBuffer();
void TrimThreadInflateBuffer();

// Reads a compressed block a piece at a time, so that large contents can go straight on
// into a file: never more than max_bytes come out of it in all, and memory stays at a small
// window. Every read throws ReadError when the data is damaged, ends early or would go
// beyond the limit.
class InflateReader {
 public:
  InflateReader(const uint8_t* data, size_t n, uint64_t max_bytes);
  ~InflateReader();
  InflateReader(const InflateReader&) = delete;
  InflateReader& operator=(const InflateReader&) = delete;

  void ReadExact(void* dst, size_t n);
  int32_t ReadInteger();
  bool ReadBoolean() { return ReadInteger() != 0; }
  std::string ReadString();
  // Passes n bytes on to `sink` in pieces (sink(data, size) returns false to fail).
  template <class Sink>
  void CopyTo(uint64_t n, Sink&& sink) {
    while (n > 0) {
      const size_t take = size_t(std::min<uint64_t>(n, kPiece));
      Fill(take);
      if (!sink(window_.data() + start_, take)) throw ReadError("cannot store the block's content");
      start_ += take;
      n -= take;
    }
  }
  // Reads on to the end of the stream (what is left is not needed, but must be sound).
  void Finish();
  uint64_t Produced() const { return produced_; }

 private:
  static constexpr size_t kPiece = size_t(1) << 20;
  // Makes at least n bytes available from start_ on (n <= kPiece).
  void Fill(size_t n);
  // Inflates one round behind end_.
  void InflateSome();
  struct ZState;
  std::unique_ptr<ZState> z_;
  std::vector<uint8_t> window_;
  size_t start_ = 0, end_ = 0;
  uint64_t produced_ = 0, max_bytes_;
  bool ended_ = false;
};

std::string StreamToHex(const CStream& s);
void HexToStream(const std::string& text, CStream& target);

// Decodes the scrambled main block from the source's position into a new stream at 0.
// With take_source, the source's buffer becomes the result (the source is left empty).
std::unique_ptr<CStream> UnscrambleBlock(CStream& source, bool take_source = false);

// The constants of the seeded substitution shared by writer and runner.
inline constexpr int kSeedM = 250, kSeedK = 6, kSeedP = 254, kSeedS = 10000;
// Builds the seeded table T (table[k]); the decoder uses its inverse. Usable at compile
// time, for tables of a fixed seed.
constexpr void SeedTable(int32_t seed, uint8_t T[256]) {
  for (int k = 0; k < 256; ++k) T[k] = uint8_t(k);
  // C++ division truncates toward zero, as the format needs.
  int32_t step = seed % kSeedM + kSeedK;
  int32_t start = seed / kSeedM;
  if (step < 0) step += 256;
  if (start < 0) start += 256;
  for (int64_t i = 1; i <= kSeedS; ++i) {
    // Seeds so negative that start stays negative would index outside the table;
    // the mathematical modulo keeps every index within 1..254 for them too.
    int64_t m = (int64_t(start) + int64_t(step) * i) % kSeedP;
    if (m < 0) m += kSeedP;
    const int k = int(m) + 1;
    const uint8_t t = T[k];
    T[k] = T[k + 1];
    T[k + 1] = t;
  }
}
void SeedDecode(CStream& s, int32_t seed, int64_t first, int64_t count);

}  // namespace kv
