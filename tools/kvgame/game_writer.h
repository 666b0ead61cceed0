// Writes a whole game data block from a GameData: header, settings, the bundled library
// file, and the scrambled main block with every section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"

namespace kv {
struct GameData;
struct GameSettings;
}  // namespace kv

namespace kvgame {

struct WriteOptions {
  // Seeds the random choices of the scrambled block (fillers, table, extension seeds).
  uint32_t seed = 12345;
};

void WriteSettingsRecord(kv::CStream& s, const kv::GameSettings& settings);

// The payload of the main block before scrambling (filler, header fields, sections).
std::vector<uint8_t> WritePayload(const kv::GameData& game, const WriteOptions& options = {});

// A bare game file: the data block starting at offset 0.
std::vector<uint8_t> WriteGame(const kv::GameData& game, const WriteOptions& options = {});

// A self-contained executable: the runner's image, zero padding up to the first block
// offset at or after its end, then the data block.
std::vector<uint8_t> WriteExecutable(const std::vector<uint8_t>& runner_image,
                                     const std::vector<uint8_t>& game_block);

}  // namespace kvgame
