// The text listing of `kvrun --info`: settings, then per resource kind the count and the
// names by id.
#pragma once

#include <cstdio>
#include <string>

namespace kv {

struct GameData;

void PrintGameListing(FILE* out, const std::string& file, const GameData& game);

}  // namespace kv
