// Writes a small seed corpus of valid games for the loader fuzzer.
#include <cstdio>
#include <string>

#include "game_writer.h"
#include "base/stream.h"
#include "resources/data_file.h"
#include "resources/game_data.h"
#include "resources/game_info.h"
#include "resources/object.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/sprite.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kvfuzz_make_seeds FOLDER\n");
    return 2;
  }
  std::string dir = argv[1];
  auto save = [&](const std::string& name, const kv::GameData& g) {
    kv::CStream s(kvgame::WriteGame(g));
    if (!s.SaveToFile(dir + "/" + name)) std::fprintf(stderr, "cannot write %s\n", name.c_str());
  };
  kv::GameData minimal;
  minimal.room_order = {0};
  save("minimal.game", minimal);

  kv::GameData rich;
  rich.room_order = {0};
  rich.constants = {{"A", "1"}};
  rich.scripts.items.push_back(std::make_unique<kv::CScript>());
  rich.scripts.names.push_back("scr");
  auto spr = std::make_unique<kv::CSprite>();
  spr->images.emplace_back(4, 3);
  spr->BuildMasks(false, 0, kv::RBox{}, 0, 0);
  rich.sprites.items.push_back(std::move(spr));
  rich.sprites.names.push_back("spr");
  rich.objects.items.push_back(std::make_unique<kv::CObject>());
  rich.objects.names.push_back("obj");
  rich.rooms.items.push_back(std::make_unique<kv::CRoom>());
  rich.rooms.names.push_back("room");
  auto f = std::make_unique<kv::CDataFile>();
  f->file_name = "a.txt";
  rich.included_files.push_back(std::move(f));
  rich.library_init_code = {"x = 1"};
  save("rich.game", rich);

  // Hostile shapes the loader must refuse cheaply: a library block that inflates a
  // thousandfold, an included file whose content is mostly one byte, a room as large as
  // the int range, and a game cut short in its sections.
  kv::GameData inflating;
  inflating.room_order = {0};
  inflating.d3dx_file.assign(size_t(2) << 20, 0);
  save("inflating.game", inflating);
  kv::GameData carried;
  carried.room_order = {0};
  auto big = std::make_unique<kv::CDataFile>();
  big->file_name = "big.bin";
  big->data_held = big->stored = true;
  big->data = std::make_unique<kv::CStream>(std::vector<uint8_t>(size_t(1) << 20, 'x'));
  carried.included_files.push_back(std::move(big));
  save("carried.game", carried);
  kv::GameData wide;
  wide.room_order = {0};
  auto room = std::make_unique<kv::CRoom>();
  room->width = room->height = 2147483647;
  wide.rooms.items.push_back(std::move(room));
  wide.rooms.names.push_back("room");
  save("wide.game", wide);
  std::vector<uint8_t> cut = kvgame::WriteGame(rich);
  cut.resize(cut.size() * 2 / 3);
  if (!kv::CStream(cut).SaveToFile(dir + "/cut.game")) std::fprintf(stderr, "cannot write cut.game\n");
  return 0;
}
