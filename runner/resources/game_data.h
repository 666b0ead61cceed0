// GameData: everything the game data block holds once loaded: the header fields, the
// settings and one table per resource kind (index = id, empty slots are gaps).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/settings.h"

namespace kv {

class CSound;
class CSprite;
class CBackground;
class CPath;
class CScript;
class CFont;
class CTimeLine;
class CObject;
class CRoom;
class CTrigger;
class CExtensionPackage;
class CDataFile;
struct CGameInfo;

// A table of resources by id with its parallel name table. A missing entry is a gap:
// no resource and an empty name.
template <class T>
struct ResourceTable {
  std::vector<std::unique_ptr<T>> items;
  std::vector<std::string> names;

  size_t Count() const { return items.size(); }
  bool Exists(int64_t id) const { return id >= 0 && size_t(id) < items.size() && items[id]; }
  T* Get(int64_t id) const { return Exists(id) ? items[id].get() : nullptr; }
  void Clear() {
    items.clear();
    names.clear();
  }
  void Resize(size_t n) {
    Clear();
    items.resize(n);
    names.resize(n);
  }
};

struct GameData {
  GameData();
  ~GameData();
  GameData(GameData&&) noexcept;
  GameData& operator=(GameData&&) noexcept;

  bool debug_mode = false;
  GameSettings settings;
  std::string d3dx_name = "D3DX8.dll";
  std::vector<uint8_t> d3dx_file;
  int32_t game_id = 0;
  std::array<uint8_t, 16> guid{};

  std::vector<std::unique_ptr<CExtensionPackage>> extensions;
  std::vector<std::unique_ptr<CTrigger>> triggers;  // gaps are nullptr; triggers have no names
  std::vector<std::pair<std::string, std::string>> constants;  // name, value text
  ResourceTable<CSound> sounds;
  ResourceTable<CSprite> sprites;
  ResourceTable<CBackground> backgrounds;
  ResourceTable<CPath> paths;
  ResourceTable<CScript> scripts;
  ResourceTable<CFont> fonts;
  ResourceTable<CTimeLine> timelines;
  ResourceTable<CObject> objects;
  ResourceTable<CRoom> rooms;
  int32_t last_instance_id = 0;
  int32_t last_tile_id = 0;
  std::vector<std::unique_ptr<CDataFile>> included_files;
  std::unique_ptr<CGameInfo> game_info;
  std::vector<std::string> library_init_code;
  std::vector<int32_t> room_order;
};

}  // namespace kv
