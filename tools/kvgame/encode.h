// Encoders for the writer side of the game data primitives.
#pragma once

#include <cstdint>
#include <vector>

#include "base/stream.h"

namespace kv {
class TBitmap32;
}

namespace kvgame {

// zlib-compresses bytes (RFC 1950).
std::vector<uint8_t> Deflate(const uint8_t* data, size_t n, int level = 6);
// Integer length, then the zlib stream of the content.
void WriteCompressedBlock(kv::CStream& out, const kv::CStream& content);
void WriteCompressedBlock(kv::CStream& out, const std::vector<uint8_t>& content);
// Integer length, then the bytes.
void WriteBlock(kv::CStream& out, const std::vector<uint8_t>& content);
// Optional bitmap: Boolean present, then a compressed BMP file.
void WriteBitmap(kv::CStream& out, const kv::TBitmap32* bmp);
void WriteGuid(kv::CStream& out, const uint8_t guid[16]);

// Inverse of kv::UnscrambleBlock: writes the scrambled form of payload with random
// filler counts and a random permutation table drawn from seed.
void ScrambleBlock(kv::CStream& out, const std::vector<uint8_t>& payload, uint32_t seed);
// Inverse of kv::SeedDecode over the same range.
void SeedEncode(kv::CStream& s, int32_t seed, int64_t first, int64_t count);

}  // namespace kvgame
