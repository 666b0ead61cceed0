/*
 * Encoders for the byte forms the game loader reads: zlib compression, length-prefixed blocks,
 * optional bitmaps, raw GUIDs, the scrambled main block and seed-table substitution. Each function
 * appends to a stream except SeedEncode, which rewrites bytes already in one.
 */
#include "encode.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "base/bitmap.h"

namespace kvgame {

std::vector<uint8_t> Deflate(const uint8_t* data, size_t n, int level) {
  // compressBound is the worst-case size, so one call always has room; compress2 then lowers cap
  // to the real length, which the resize keeps.
  uLongf cap = compressBound(uLong(n));
  std::vector<uint8_t> out(cap);
  if (compress2(out.data(), &cap, data, uLong(n), level) != Z_OK)
    throw std::runtime_error("deflate failed");
  out.resize(cap);
  return out;
}

void WriteCompressedBlock(kv::CStream& out, const std::vector<uint8_t>& content) {
  auto z = Deflate(content.data(), content.size());
  // The length written is that of the compressed bytes, not of the content.
  out.WriteInteger(int32_t(z.size()));
  out.Write(z.data(), z.size());
}

void WriteCompressedBlock(kv::CStream& out, const kv::CStream& content) {
  WriteCompressedBlock(out, content.Bytes());
}

void WriteBlock(kv::CStream& out, const std::vector<uint8_t>& content) {
  out.WriteInteger(int32_t(content.size()));
  out.Write(content.data(), content.size());
}

void WriteBitmap(kv::CStream& out, const kv::TBitmap32* bmp) {
  out.WriteBoolean(bmp != nullptr);
  if (bmp) WriteCompressedBlock(out, bmp->ToBmpBytes());
}

void WriteGuid(kv::CStream& out, const uint8_t guid[16]) { out.Write(guid, 16); }

void ScrambleBlock(kv::CStream& out, const std::vector<uint8_t>& payload, uint32_t seed) {
  // All draws come from this one generator in a fixed order (two counts, the shuffle, then the
  // fillers), so one seed always gives one output.
  std::mt19937 rng(seed);
  int32_t c1 = int32_t(rng() % 64), c2 = int32_t(rng() % 64);
  uint8_t T[256];
  for (int k = 0; k < 256; ++k) T[k] = uint8_t(k);
  std::shuffle(T, T + 256, rng);

  std::vector<uint8_t> b = payload;
  const int64_t n = int64_t(b.size());
  // Undo the second pass: the reader swaps downwards, so swap upwards.
  for (int64_t i = 0; i < n; ++i) {
    // With i = 5 and T[5] = 9, j is -4 and clamps to 0, so b[5] swaps with b[0].
    int64_t j = i - T[i & 0xFF];
    if (j < 0) j = 0;
    std::swap(b[i], b[j]);
  }
  // Undo the first pass: the reader decodes b[i] with the scrambled b[i-1], so encode
  // upwards, each byte with its already-scrambled predecessor.
  for (int64_t i = 1; i < n; ++i) b[i] = T[uint8_t(int(b[i]) + int(b[i - 1]) + int(i & 0xFF))];

  // Each count precedes its fillers, and the length precedes the scrambled bytes.
  out.WriteInteger(c1);
  out.WriteInteger(c2);
  for (int32_t k = 0; k < c1; ++k) out.WriteInteger(int32_t(rng()));
  out.Write(T, 256);
  for (int32_t k = 0; k < c2; ++k) out.WriteInteger(int32_t(rng()));
  out.WriteInteger(int32_t(n));
  out.Write(b.data(), b.size());
}

void SeedEncode(kv::CStream& s, int32_t seed, int64_t first, int64_t count) {
  uint8_t T[256];
  kv::SeedTable(seed, T);
  int64_t size = int64_t(s.Size());
  if (first < 0) first = 0;
  // With first = 5 and count = 0, a 20-byte stream has bytes 5 to 19 mapped and the first five
  // left as they are.
  int64_t end = count <= 0 ? size : std::min(size, first + count);
  uint8_t* b = s.Data();
  for (int64_t i = first; i < end; ++i) b[i] = T[b[i]];
}

}  // namespace kvgame
