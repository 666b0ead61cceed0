// Feeds arbitrary bytes to the game loader: every input must end in success or one of
// the load messages, never a crash, hang or runaway allocation.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/game_loader.h"
#include "resources/game_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kv::GameData game;
  std::vector<std::string> messages;
  kv::LoadGameBytes(std::vector<uint8_t>(data, data + size), game, messages);
  return 0;
}
