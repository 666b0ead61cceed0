#include "loader/game_loader.h"

#include <cstdio>

#include "extensions/extension_package.h"
#include "base/stream.h"
#include "platform/path_service.h"
#include "resources/background.h"
#include "resources/data_file.h"
#include "resources/font.h"
#include "resources/game_data.h"
#include "resources/game_info.h"
#include "resources/object.h"
#include "resources/path.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/sound.h"
#include "resources/sprite.h"
#include "resources/timeline.h"
#include "resources/trigger.h"

namespace kv {
namespace {

// A section that fails its version or a record: the load ends with the resource message.
struct SectionFailure {};

// Every counted entry takes at least `min_bytes`; a count that cannot fit in what is left
// is damaged data, refused before anything is allocated for it.
size_t CheckedCount(CStream& s, int32_t count, size_t min_bytes) {
  if (count < 0 || size_t(count) > s.Remaining() / min_bytes)
    throw ReadError("count larger than the data");
  return size_t(count);
}

void ExpectVersion(CStream& s, int32_t version) {
  if (s.ReadInteger() != version) throw SectionFailure{};
}

// Standard section: version, count, then per entry a compressed block holding the present
// flag, the name and the record.
template <class T, class ReadFn>
void ReadStandardSection(CStream& s, ResourceTable<T>& table, ReadFn read) {
  table.Clear();
  ExpectVersion(s, 800);
  size_t count = CheckedCount(s, s.ReadInteger(), 4);
  table.Resize(count);
  for (size_t i = 0; i < count; ++i) {
    auto block = s.ReadCompressedBlock();
    if (!block->ReadBoolean()) continue;
    table.names[i] = block->ReadString();
    auto item = std::make_unique<T>();
    if (!read(*item, *block)) throw SectionFailure{};
    table.items[i] = std::move(item);
  }
}

template <class T>
void ReadStandardSection(CStream& s, ResourceTable<T>& table) {
  ReadStandardSection(s, table, [](T& item, CStream& block) { return item.Read(block); });
}

void ReadTriggers(CStream& s, GameData& g) {
  g.triggers.clear();
  ExpectVersion(s, 800);
  size_t count = CheckedCount(s, s.ReadInteger(), 4);
  g.triggers.resize(count);
  for (size_t i = 0; i < count; ++i) {
    auto block = s.ReadCompressedBlock();
    if (!block->ReadBoolean()) continue;
    auto t = std::make_unique<CTrigger>();
    if (!t->Read(*block)) throw SectionFailure{};
    g.triggers[i] = std::move(t);
  }
}

void ReadConstants(CStream& s, GameData& g) {
  g.constants.clear();
  ExpectVersion(s, 800);
  size_t count = CheckedCount(s, s.ReadInteger(), 8);
  g.constants.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string name = s.ReadString();
    std::string value = s.ReadString();
    g.constants.emplace_back(std::move(name), std::move(value));
  }
}

void ReadIncludedFiles(CStream& s, GameData& g) {
  g.included_files.clear();
  ExpectVersion(s, 800);
  size_t count = CheckedCount(s, s.ReadInteger(), 4);
  g.included_files.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto block = s.ReadCompressedBlock();
    auto f = std::make_unique<CDataFile>();
    if (!f->Read(*block)) throw SectionFailure{};
    g.included_files.push_back(std::move(f));
  }
}

void ReadGameInfo(CStream& s, GameData& g) {
  g.game_info = std::make_unique<CGameInfo>();
  ExpectVersion(s, 800);
  auto block = s.ReadCompressedBlock();
  if (!g.game_info->Read(*block)) throw SectionFailure{};
}

void ReadLibraryInitCode(CStream& s, GameData& g) {
  g.library_init_code.clear();
  ExpectVersion(s, 500);
  size_t count = CheckedCount(s, s.ReadInteger(), 4);
  g.library_init_code.reserve(count);
  for (size_t i = 0; i < count; ++i) g.library_init_code.push_back(s.ReadString());
}

void ReadRoomOrder(CStream& s, GameData& g) {
  g.room_order.clear();
  ExpectVersion(s, 700);
  int32_t count = s.ReadInteger();
  if (count < 1) throw SectionFailure{};
  size_t n = CheckedCount(s, count, 4);
  g.room_order.reserve(n);
  for (size_t i = 0; i < n; ++i) g.room_order.push_back(s.ReadInteger());
}

// The bundled library file is written under its own name only: a name from the data
// must not be able to reach outside the temporary folder.
void WriteD3dxFile(const std::string& folder, const std::string& name, const CStream& data) {
  std::string base = name;
  size_t cut = base.find_last_of("/\\");
  if (cut != std::string::npos) base = base.substr(cut + 1);
  if (folder.empty() || base.empty() || base == "." || base == "..") return;
  data.SaveToFile(folder + "/" + platform::Cp1252ToUtf8(base));
}

bool LoadFrom(CStream& file, GameData& g, std::vector<std::string>& messages,
              const LoadOptions& opt) {
  auto progress = [&](int pos, const char* text) {
    if (opt.progress) opt.progress(pos, text);
  };
  if (file.ReadInteger() != 800) {
    messages.push_back(kMsgWrongVersion);
    return false;
  }
  g.debug_mode = file.ReadBoolean();
  if (!g.settings.Read(file)) {
    messages.push_back(kMsgResourceData);
    return false;
  }
  progress(1, "Reading data");
  if (opt.settings_read) opt.settings_read(g);
  g.d3dx_name = file.ReadString();
  {
    auto d3dx = file.ReadCompressedBlock();
    WriteD3dxFile(opt.temp_folder, g.d3dx_name, *d3dx);
    // The drawing code is our own: there is no library to initialise from this file.
  }

  auto payload = UnscrambleBlock(file);
  file.Clear();  // the whole file is no longer needed once the payload is decoded
  CStream& p = *payload;
  size_t filler = CheckedCount(p, p.ReadInteger(), 4);
  p.Skip(filler * 4);
  p.ReadBoolean();  // reserved
  g.game_id = p.ReadInteger();
  p.ReadGuid(g.guid.data());

  try {
    progress(0, "Loading extension packages");
    switch (ReadExtensionSection(p, g.extensions)) {
      case ExtensionSectionResult::Ok:
        break;
      case ExtensionSectionResult::BadPackage:
        messages.push_back(kMsgExtensions);
        throw SectionFailure{};
      case ExtensionSectionResult::BadSectionVersion:
        throw SectionFailure{};
    }
    progress(5, "Loading triggers");
    ReadTriggers(p, g);
    progress(6, "Loading constants");
    ReadConstants(p, g);
    progress(7, "Loading sounds");
    ReadStandardSection(p, g.sounds);
    progress(10, "Loading sprites");
    ReadStandardSection(p, g.sprites);
    progress(23, "Loading backgrounds");
    ReadStandardSection(p, g.backgrounds);
    progress(30, "Loading paths");
    ReadStandardSection(p, g.paths);
    progress(32, "Loading scripts");
    ReadStandardSection(p, g.scripts);
    progress(34, "Loading fonts");
    ReadStandardSection(p, g.fonts);
    progress(36, "Loading time lines");
    ReadStandardSection(p, g.timelines);
    progress(38, "Loading objects");
    ReadStandardSection(p, g.objects);
    progress(40, "Loading rooms");
    // Stretched room layers take their scales from the backgrounds read before them.
    BackgroundSizeFn background_size = [&g](int32_t index, int32_t& w, int32_t& h) {
      const CBackground* b = g.backgrounds.Get(index);
      if (!b) return false;
      w = b->Width();
      h = b->Height();
      return true;
    };
    ReadStandardSection(p, g.rooms,
                        [&](CRoom& room, CStream& block) { return room.Read(block, background_size); });
    g.last_instance_id = p.ReadInteger();
    g.last_tile_id = p.ReadInteger();
    progress(43, "Loading included files");
    ReadIncludedFiles(p, g);
    progress(45, "Loading help");
    ReadGameInfo(p, g);
    progress(47, "Loading library init code");
    ReadLibraryInitCode(p, g);
    progress(49, "Loading room order");
    ReadRoomOrder(p, g);
  } catch (const SectionFailure&) {
    messages.push_back(kMsgResourceData);
    return false;
  }
  return true;
}

}  // namespace

bool LoadGameBytes(std::vector<uint8_t> bytes, GameData& game,
                   std::vector<std::string>& messages, const LoadOptions& options) {
  CStream file(std::move(bytes));
  try {
    // A bare game file holds the block at offset 0; a game executable after the runner's
    // image, at one of the fixed offsets.
    bool found = false;
    auto magic_at = [&](size_t b) {
      if (b > file.Size() || file.Size() - b < 4) return false;
      file.Seek(b);
      return file.ReadInteger() == kGameMagic;
    };
    if (magic_at(0)) {
      found = true;
    } else {
      for (size_t b = kFirstBlockOffset; b <= file.Size(); b += kBlockOffsetStep) {
        if (magic_at(b)) {
          found = true;
          break;
        }
      }
    }
    if (!found) {
      messages.push_back(kMsgNotValid);
      return false;
    }
    return LoadFrom(file, game, messages, options);
  } catch (const std::exception&) {
    // Read errors, damaged compressed data and exhausted memory alike.
    messages.push_back(kMsgCorrupted);
    return false;
  }
}

bool LoadGameFile(const std::string& path, GameData& game, std::vector<std::string>& messages,
                  const LoadOptions& options) {
  CStream file;
  if (!file.LoadFromFile(path)) {
    messages.push_back(kMsgCannotRead);
    return false;
  }
  return LoadGameBytes(std::move(file.Bytes()), game, messages, options);
}

}  // namespace kv
