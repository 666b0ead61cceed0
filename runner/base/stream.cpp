/*
 * Implements CStream's little-endian typed reads and writes over a growable byte buffer with a
 * position, and zlib inflation in two forms. Inflate and InflateInto produce a whole block in
 * memory through a per-thread reused buffer, while InflateReader streams a block through a small
 * window. Length-prefixed reads (strings, blocks, compressed blocks) check the length against the
 * remaining bytes and throw ReadError rather than read past the end. The hex text conversion and
 * the two decoders UnscrambleBlock and SeedDecode, which undo byte substitutions, also live here.
 */
#include "base/stream.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include "base/bitmap.h"
#include "base/parallel.h"

namespace kv {

// The file goes into a local vector in 64 KiB chunks, so a failed read leaves the stream's
// existing contents and position untouched.
bool CStream::LoadFromFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) return false;
  buf_ = std::move(data);
  pos_ = 0;
  return true;
}

bool CStream::SaveToFile(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty buffer still creates an empty file; the fclose result counts too, since buffered data
  // may only fail to flush there.
  bool ok = buf_.empty() || std::fwrite(buf_.data(), 1, buf_.size(), f) == buf_.size();
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

void CStream::ReadExact(void* dst, size_t n) {
  // The check comes before pos_ moves, so a failed exact read leaves the position where it was.
  if (n > Remaining()) throw ReadError("stream read beyond end");
  if (n) std::memcpy(dst, buf_.data() + pos_, n);
  pos_ += n;
}

size_t CStream::Read(void* dst, size_t n) {
  // Copies min(n, Remaining()) bytes; at the end of the data it returns 0 instead of throwing.
  size_t got = n < Remaining() ? n : Remaining();
  if (got) std::memcpy(dst, buf_.data() + pos_, got);
  pos_ += got;
  return got;
}

void CStream::Skip(size_t n) {
  if (n > Remaining()) throw ReadError("stream skip beyond end");
  pos_ += n;
}

void CStream::Write(const void* src, size_t n) {
  if (!n) return;
  // Writing inside the buffer overwrites, bytes past the end extend it; a position set beyond the
  // end leaves zero-filled bytes in between, since resize value-fills.
  if (pos_ + n > buf_.size()) buf_.resize(pos_ + n);
  std::memcpy(buf_.data() + pos_, src, n);
  pos_ += n;
}

void CStream::CopyFrom(CStream& other, size_t n) {
  if (n > other.Remaining()) throw ReadError("stream copy beyond end");
  Write(other.buf_.data() + other.pos_, n);
  other.pos_ += n;
}

int32_t CStream::ReadInteger() {
  uint8_t b[4];
  ReadExact(b, 4);
  // Assembled byte by byte so the host's byte order does not matter, e.g. bytes 20 03 00 00 give
  // 0x320 = 800.
  return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                              uint32_t(b[3]) << 24);
}

// Any positive Integer is true; zero and negative values are false.
bool CStream::ReadBoolean() { return ReadInteger() > 0; }

double CStream::ReadReal() {
  uint8_t b[8];
  ReadExact(b, 8);
  uint64_t u = 0;
  // The 8 bytes are an IEEE double stored little-endian; the loop builds the 64-bit pattern from
  // the last byte down, then copies its bits into the double.
  for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

std::string CStream::ReadString() {
  int32_t n = ReadInteger();
  // A zero or negative length yields an empty string and consumes only the 4 length bytes.
  if (n <= 0) return {};
  if (size_t(n) > Remaining()) throw ReadError("string longer than the data");
  std::string s(reinterpret_cast<const char*>(buf_.data() + pos_), size_t(n));
  pos_ += size_t(n);
  return s;
}

std::unique_ptr<CStream> CStream::ReadBlock() {
  int32_t n = ReadInteger();
  auto out = std::make_unique<CStream>();
  // A zero or negative length gives an empty stream, not an error.
  if (n <= 0) return out;
  if (size_t(n) > Remaining()) throw ReadError("block longer than the data");
  out->buf_.assign(buf_.begin() + pos_, buf_.begin() + pos_ + n);
  pos_ += size_t(n);
  return out;
}

void InflateInto(const uint8_t* data, size_t n, std::vector<uint8_t>& out, size_t max_bytes) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw ReadError("inflate init failed");
  // The output grows by doubling, never beyond the limit (plus a little to tell that the
  // stream goes on); the input is handed over in 32 KiB chunks. Room the buffer already
  // has is used as it is.
  constexpr size_t kChunk = 32768;
  size_t fed = 0, produced = 0;
  int rc = Z_OK;
  bool too_large = false;
  try {
    // Starting from the capacity lets a reused buffer work without a new allocation.
    out.resize(std::max(out.capacity(), kChunk));
    while (rc != Z_STREAM_END) {
      if (zs.avail_in == 0) {
        if (fed >= n) break;  // input exhausted before the stream ended
        size_t take = std::min(kChunk, n - fed);
        zs.next_in = const_cast<Bytef*>(data + fed);
        zs.avail_in = static_cast<uInt>(take);
        fed += take;
      }
      // Checked before each inflate call, so at most one round of output beyond max_bytes is
      // produced before the refusal.
      if (produced > max_bytes) {
        too_large = true;
        break;
      }
      // Growth is capped at max_bytes + 2 * kChunk so an overlong stream can be detected, e.g.
      // with max_bytes 256 MiB the buffer stops at 256 MiB + 64 KiB.
      if (out.size() - produced < kChunk) out.resize(std::min(out.size() * 2, max_bytes + 2 * kChunk));
      // avail_out is a 32-bit uInt, so one call is offered at most 1 GiB of room.
      const size_t room = std::min<size_t>(out.size() - produced, size_t(1) << 30);
      zs.next_out = out.data() + produced;
      zs.avail_out = static_cast<uInt>(room);
      rc = inflate(&zs, Z_NO_FLUSH);
      produced += room - zs.avail_out;
      // These results end the loop with rc not Z_STREAM_END, which leads to the damaged-block
      // error below.
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR) break;
      // No input left, none to feed and no progress possible: the stream is truncated.
      if (rc == Z_BUF_ERROR && zs.avail_in == 0 && fed >= n) break;
    }
  } catch (...) {
    // Frees zlib's state before the exception, such as bad_alloc from resize, travels on.
    inflateEnd(&zs);
    out.clear();
    throw;
  }
  inflateEnd(&zs);
  // The size becomes the number of bytes inflated.
  out.resize(std::min(produced, out.size()));
  if (too_large || produced > max_bytes) {
    out.clear();
    throw ReadError("compressed block larger than its limit");
  }
  if (rc != Z_STREAM_END) {
    out.clear();
    throw ReadError("damaged compressed block");
  }
}

namespace {
// A buffer that grows to the largest block it has met is kept only up to this size.
constexpr size_t kKeepInflateBufferAtMost = size_t(32) << 20;
// Each thread has its own buffer, so threads inflating at once never share one.
thread_local std::vector<uint8_t> t_inflate_buffer;
}  // namespace

std::vector<uint8_t>& ThreadInflateBuffer() { return t_inflate_buffer; }

void TrimThreadInflateBuffer() {
  // Swapping with an empty vector releases the memory, which clear() would keep.
  if (t_inflate_buffer.capacity() > kKeepInflateBufferAtMost) std::vector<uint8_t>().swap(t_inflate_buffer);
}

std::vector<uint8_t> Inflate(const uint8_t* data, size_t n, size_t max_bytes) {
  // The block is inflated into the thread's buffer, and the result allocated once at its
  // exact size: one allocation and one copy, not a chain of growing buffers each cleared
  // and copied.
  struct Trim {
    // Runs even when InflateInto throws, so a failed oversized block does not keep its large
    // buffer.
    ~Trim() { TrimThreadInflateBuffer(); }
  } trim;
  InflateInto(data, n, t_inflate_buffer, max_bytes);
  // The copy is made at its exact size from the thread buffer.
  return std::vector<uint8_t>(t_inflate_buffer.begin(), t_inflate_buffer.end());
}

std::unique_ptr<CStream> CStream::ReadCompressedBlock(size_t max_bytes) {
  int32_t n = ReadInteger();
  // A negative length counts as zero, which inflates empty input and therefore throws the
  // damaged-block error.
  if (n < 0) n = 0;
  if (size_t(n) > Remaining()) throw ReadError("compressed block longer than the data");
  auto out = std::make_unique<CStream>(Inflate(buf_.data() + pos_, size_t(n), max_bytes));
  pos_ += size_t(n);
  return out;
}

std::pair<const uint8_t*, size_t> CStream::ReadCompressedBytes() {
  int32_t n = ReadInteger();
  if (n < 0) n = 0;
  if (size_t(n) > Remaining()) throw ReadError("compressed block longer than the data");
  // Points into this stream's buffer; it stays valid only while the buffer is not resized, cleared
  // or moved.
  std::pair<const uint8_t*, size_t> bytes(buf_.data() + pos_, size_t(n));
  pos_ += size_t(n);
  return bytes;
}

// Keeps zlib's state behind a pointer so the header needs no zlib.h; data is the caller's memory,
// not a copy, and must outlive the reader.
struct InflateReader::ZState {
  z_stream zs{};
  const uint8_t* data = nullptr;
  size_t n = 0, fed = 0;
};

InflateReader::InflateReader(const uint8_t* data, size_t n, uint64_t max_bytes)
    : z_(std::make_unique<ZState>()), window_(2 * kPiece), max_bytes_(max_bytes) {
  z_->data = data;
  z_->n = n;
  // When this throws, the destructor does not run for the half-built reader.
  if (inflateInit(&z_->zs) != Z_OK) throw ReadError("inflate init failed");
}

InflateReader::~InflateReader() { inflateEnd(&z_->zs); }

void InflateReader::InflateSome() {
  // Asking for more after the stream ended means the caller expects more bytes than the block
  // holds.
  if (ended_) throw ReadError("compressed block ends early");
  z_stream& zs = z_->zs;
  constexpr size_t kChunk = 32768;
  if (zs.avail_in == 0) {
    if (z_->fed >= z_->n) throw ReadError("compressed block ends early");
    size_t take = std::min(kChunk, z_->n - z_->fed);
    zs.next_in = const_cast<Bytef*>(z_->data + z_->fed);
    zs.avail_in = uInt(take);
    z_->fed += take;
  }
  zs.next_out = window_.data() + end_;
  zs.avail_out = uInt(window_.size() - end_);
  int rc = inflate(&zs, Z_NO_FLUSH);
  const size_t got = window_.size() - end_ - zs.avail_out;
  end_ += got;
  produced_ += got;
  // The limit applies to the running total, so the reader throws as soon as output passes
  // max_bytes.
  if (produced_ > max_bytes_) throw ReadError("compressed block larger than its limit");
  if (rc == Z_STREAM_END)
    ended_ = true;
  else if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR)
    throw ReadError("damaged compressed block");
  else if (rc == Z_BUF_ERROR && zs.avail_in == 0 && z_->fed >= z_->n)
    throw ReadError("compressed block ends early");
}

void InflateReader::Fill(size_t need) {
  // Example: start_ 1.5 MiB, end_ 1.8 MiB, need 1 MiB; the 0.3 MiB left moves to the front, end_
  // becomes 0.3 MiB, and inflating goes on until end_ reaches at least 1 MiB.
  if (end_ - start_ >= need) return;
  // Keep what is left at the front of the window, then inflate behind it.
  std::memmove(window_.data(), window_.data() + start_, end_ - start_);
  end_ -= start_;
  start_ = 0;
  while (end_ < need) InflateSome();
}

void InflateReader::ReadExact(void* dst, size_t n) {
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    // Pieces of at most kPiece, because Fill can never supply more than that.
    const size_t take = std::min(n, kPiece);
    Fill(take);
    std::memcpy(out, window_.data() + start_, take);
    start_ += take;
    out += take;
    n -= take;
  }
}

int32_t InflateReader::ReadInteger() {
  uint8_t b[4];
  ReadExact(b, 4);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

std::string InflateReader::ReadString() {
  int32_t n = ReadInteger();
  if (n <= 0) return {};
  std::string s;
  // The string grows through CopyTo piece by piece, so a huge declared length is bounded by the
  // inflate limit rather than allocated up front.
  CopyTo(uint64_t(n), [&s](const uint8_t* p, size_t k) {
    s.append(reinterpret_cast<const char*>(p), k);
    return true;
  });
  return s;
}

void InflateReader::Finish() {
  while (!ended_) {
    // The window is emptied each round so output is discarded, yet everything is still inflated,
    // so damage, truncation and the byte limit are still detected.
    start_ = end_ = 0;
    InflateSome();
  }
}

std::unique_ptr<TBitmap32> CStream::ReadBitmap() {
  // A false flag consumes only the flag; a present block is always consumed, even when its bitmap
  // content fails to decode.
  if (!ReadBoolean()) return nullptr;
  auto block = ReadCompressedBlock();
  auto bmp = std::make_unique<TBitmap32>();
  if (!bmp->LoadBmpBytes(block->Data(), block->Size())) return nullptr;
  return bmp;
}

void CStream::WriteInteger(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  Write(b, 4);
}

void CStream::WriteReal(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
  Write(b, 8);
}

void CStream::WriteString(const std::string& s) {
  WriteInteger(static_cast<int32_t>(s.size()));
  Write(s.data(), s.size());
}

// Two uppercase digits per byte, high nibble first.
std::string StreamToHex(const CStream& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.resize(s.Size() * 2);
  const uint8_t* p = s.Data();
  for (size_t i = 0; i < s.Size(); ++i) {
    out[2 * i] = kHex[p[i] >> 4];
    out[2 * i + 1] = kHex[p[i] & 15];
  }
  return out;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void HexToStream(const std::string& text, CStream& target) {
  target.Clear();
  // An odd final character is ignored; on a bad pair the bytes decoded so far stay in target, at
  // position 0, when ConvertError is thrown.
  size_t pairs = text.size() / 2;
  target.Bytes().reserve(pairs);
  for (size_t i = 0; i < pairs; ++i) {
    int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      target.SetPosition(0);
      throw ConvertError("'" + text.substr(2 * i, 2) + "' is not a valid hexadecimal value");
    }
    target.Bytes().push_back(uint8_t(hi * 16 + lo));
  }
  target.SetPosition(0);
}

std::unique_ptr<CStream> UnscrambleBlock(CStream& source, bool take_source) {
  // The header is two counts, a 256-byte table and the payload length; c1 and c2 four-byte words
  // are skipped before and after the table.
  int32_t c1 = source.ReadInteger();
  int32_t c2 = source.ReadInteger();
  if (c1 > 0) source.Skip(size_t(c1) * 4);
  uint8_t T[256] = {};
  source.Read(T, 256);  // a short table is not an error here; the reads after it fail
  if (c2 > 0) source.Skip(size_t(c2) * 4);
  uint8_t I[256];
  // The inverse lookup I[T[k]] = k, used by the first pass.
  for (int k = 0; k < 256; ++k) I[T[k]] = uint8_t(k);
  int32_t L = source.ReadInteger();
  auto out = std::make_unique<CStream>();
  if (L > 0) {
    // Checked before take_source moves anything, so a short source is left intact.
    if (size_t(L) > source.Remaining()) throw ReadError("stream copy beyond end");
    if (take_source) {
      // The block is decoded where it lies: no second buffer of the payload's size.
      std::vector<uint8_t>& bytes = source.Bytes();
      const size_t at = source.Position();
      // Dropping the bytes before the position and truncating to L leaves exactly the payload in
      // place.
      bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(at));
      bytes.resize(size_t(L));
      out->Bytes() = std::move(bytes);
      source.Clear();
    } else {
      out->CopyFrom(source, size_t(L));
    }
  }
  uint8_t* b = out->Data();
  const int64_t n = L > 0 ? L : 0;
  // First pass: each byte from itself and the byte before it as they were. Independent
  // per byte, so large blocks are split between two threads; each part keeps the original
  // byte just before it.
  auto first_pass = [&](int64_t lo, int64_t hi, uint8_t before_lo) {
    // Walks downward so b[i - 1] is still undecoded when b[i] is decoded; b[lo] comes last from
    // before_lo, and byte 0 of the block is left as it is.
    for (int64_t i = hi - 1; i > lo; --i) b[i] = uint8_t(int(I[b[i]]) - int(b[i - 1]) - int(i & 0xFF));
    if (lo >= 1) b[lo] = uint8_t(int(I[b[lo]]) - int(before_lo) - int(lo & 0xFF));
  };
  // Read before either half runs, because the lower half rewrites b[n / 2 - 1].
  const uint8_t before_mid = n > 1 ? b[n / 2 - 1] : 0;  // ParallelHalves splits at n / 2
  ParallelHalves(size_t(n), size_t(4) << 20, [&](size_t at, size_t len) {
    first_pass(int64_t(at), int64_t(at + len), at > 0 ? before_mid : 0);
  });
  // The second pass runs from the end down, swapping each byte with one up to T[i & 0xFF] places
  // earlier, clamped to 0, e.g. i 10 with T[10] 3 swaps b[10] and b[7]; each swap sees the results
  // of those above it, so the order matters.
  for (int64_t i = n - 1; i >= 0; --i) {
    int64_t j = i - T[i & 0xFF];
    if (j < 0) j = 0;
    std::swap(b[i], b[j]);
  }
  out->SetPosition(0);
  return out;
}

void SeedDecode(CStream& s, int32_t seed, int64_t first, int64_t count) {
  uint8_t T[256], I[256];
  SeedTable(seed, T);
  // T[0] is never moved by SeedTable (it swaps only indices 1..255), so 0 maps to itself and the
  // loop starts at 1.
  I[0] = 0;
  for (int k = 1; k < 256; ++k) I[T[k]] = uint8_t(k);
  int64_t size = int64_t(s.Size());
  if (first < 0) first = 0;
  // A count of zero or less means to the end, and first + count is clamped to the size.
  int64_t end = count <= 0 ? size : std::min(size, first + count);
  uint8_t* b = s.Data();
  for (int64_t i = first; i < end; ++i) b[i] = I[b[i]];
}

}  // namespace kv
