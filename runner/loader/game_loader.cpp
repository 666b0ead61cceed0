#include "loader/game_loader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <new>

#include "extensions/extension_package.h"
#include "base/extraction.h"
#include "base/file_reading.h"
#include "base/parallel.h"
#include "base/stream.h"
#include "platform/heap.h"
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
// flag, the name and the record. The blocks are independent: they are found first, then
// inflated and read in parallel, each into its own place in the table. The outcome is the
// one reading them in order would give: the first entry that fails (or the block header
// that does) decides the error.
template <class T, class ReadFn>
void ReadStandardSection(CStream& s, ResourceTable<T>& table, ReadFn read) {
  table.Clear();
  ExpectVersion(s, 800);
  size_t count = CheckedCount(s, s.ReadInteger(), 4);
  table.Resize(count);
  std::vector<std::pair<const uint8_t*, size_t>> blocks;
  blocks.reserve(count);
  std::exception_ptr damaged_header;  // met after the blocks found so far
  try {
    for (size_t i = 0; i < count; ++i) blocks.push_back(s.ReadCompressedBytes());
  } catch (...) {
    damaged_header = std::current_exception();
  }
  struct Outcome {
    std::exception_ptr error;
    bool failed = false;
  };
  std::vector<Outcome> outcomes(blocks.size());
  ParallelFor(blocks.size(), [&](size_t i) {
    // Each thread inflates into its one buffer, which the block's stream borrows.
    std::vector<uint8_t>& buffer = ThreadInflateBuffer();
    struct GiveBack {
      std::vector<uint8_t>& buffer;
      CStream& block;
      ~GiveBack() {
        buffer = std::move(block.Bytes());
        TrimThreadInflateBuffer();
      }
    };
    try {
      InflateInto(blocks[i].first, blocks[i].second, buffer);
      CStream block(std::move(buffer));
      GiveBack give_back{buffer, block};
      if (!block.ReadBoolean()) return;
      table.names[i] = block.ReadString();
      auto item = std::make_unique<T>();
      if (!read(*item, block)) {
        outcomes[i].failed = true;
        return;
      }
      table.items[i] = std::move(item);
    } catch (...) {
      outcomes[i].error = std::current_exception();
    }
  });
  for (const Outcome& o : outcomes) {
    if (o.error) std::rethrow_exception(o.error);
    if (o.failed) throw SectionFailure{};
  }
  if (damaged_header) std::rethrow_exception(damaged_header);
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

// Included files carry their content: each takes from what the game may extract, and with
// a temporary folder the content goes from the compressed block straight into a file there,
// a piece at a time, until the file is exported.
void ReadIncludedFiles(CStream& s, GameData& g, ExtractionAllowance& allowance,
                       const std::string& spill_folder) {
  g.included_files.clear();
  ExpectVersion(s, 800);
  size_t count = CheckedCount(s, s.ReadInteger(), 4);
  g.included_files.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto [data, n] = s.ReadCompressedBytes();
    InflateReader block(data, n, allowance.Left());
    auto f = std::make_unique<CDataFile>();
    const std::string spill =
        spill_folder.empty() ? std::string() : spill_folder + "/.kvrun-included-" + std::to_string(i);
    if (!f->Read(block, spill)) throw SectionFailure{};
    allowance.Take(block.Produced());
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
    auto d3dx = file.ReadCompressedBlock(kMaxLibraryFileBytes);
    WriteD3dxFile(opt.temp_folder, g.d3dx_name, *d3dx);
    if (opt.keep_library_file) g.d3dx_file = d3dx->Bytes();
    // The drawing code is our own: there is no library to initialise from this file.
  }

  auto payload = UnscrambleBlock(file, true);  // decoded in the file's own buffer
  CStream& p = *payload;
  size_t filler = CheckedCount(p, p.ReadInteger(), 4);
  p.Skip(filler * 4);
  p.ReadBoolean();  // reserved
  g.game_id = p.ReadInteger();
  p.ReadGuid(g.guid.data());

  ExtractionAllowance allowance;
  try {
    progress(0, "Loading extension packages");
    switch (ReadExtensionSection(p, g.extensions, &allowance)) {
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
    ReadIncludedFiles(p, g, allowance, opt.temp_folder);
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

namespace {

// The offset of the data block in an open file: 0, else the first fixed offset from
// `first` on whose four bytes hold the magic number; -1 when there is none.
int64_t FindBlock(int fd, uint64_t size, uint64_t first) {
  auto magic_at = [&](uint64_t b) {
    int32_t v = 0;
    return size >= 4 && b <= size - 4 && ReadAt(fd, b, &v, 4) && v == kGameMagic;
  };
  if (first == 0 && magic_at(0)) return 0;
  uint64_t b = kFirstBlockOffset;
  if (first > b) b += (first - b + kBlockOffsetStep - 1) / kBlockOffsetStep * kBlockOffsetStep;
  for (; size >= 4 && b <= size - 4; b += kBlockOffsetStep)
    if (magic_at(b)) return int64_t(b);
  return -1;
}

// Where the image of an ELF executable ends: its section headers, or the end of its
// program segments, whichever comes later. 0 when the file is no 64-bit ELF file.
uint64_t ElfImageEnd(int fd) {
  unsigned char h[64];
  if (!ReadAt(fd, 0, h, sizeof h) || h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F' ||
      h[4] != 2 || h[5] != 1)
    return 0;
  auto u16 = [&](int at) { return uint64_t(h[at]) | uint64_t(h[at + 1]) << 8; };
  auto u64 = [&](int at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | h[at + i];
    return v;
  };
  uint64_t end = u64(0x28) + u16(0x3C) * u16(0x3A);  // section headers
  const uint64_t phoff = u64(0x20), phentsize = u16(0x36), phnum = u16(0x38);
  // A usual table (entries of 56 bytes, a few dozen of them) is read at once; any other,
  // or one that cannot be read whole, entry by entry, so that a damaged header can neither
  // ask for a large buffer nor lose the entries that can be read.
  constexpr uint64_t kEntry = 56, kAtOnce = 64;
  unsigned char table[kEntry * kAtOnce];
  const bool at_once = phentsize == kEntry && phnum <= kAtOnce &&
                       ReadAt(fd, phoff, table, size_t(phnum * kEntry));
  for (uint64_t i = 0; i < phnum && phentsize >= kEntry; ++i) {
    unsigned char one[kEntry];
    const unsigned char* ph = table + i * kEntry;
    if (!at_once) {
      if (!ReadAt(fd, phoff + i * phentsize, one, sizeof one)) break;
      ph = one;
    }
    uint64_t off = 0, filesz = 0;
    for (int k = 7; k >= 0; --k) off = off << 8 | ph[8 + k];
    for (int k = 7; k >= 0; --k) filesz = filesz << 8 | ph[32 + k];
    end = std::max(end, off + filesz);
  }
  return end;
}

}  // namespace

bool LoadGameFile(const std::string& path, GameData& game, std::vector<std::string>& messages,
                  const LoadOptions& options, std::string* detail) {
  platform::TuneHeap();  // hundreds of large blocks are about to be made and dropped
  std::string reason;
  uint64_t size = 0;
  const int fd = OpenRegularFile(path, size, &reason);
  auto fail = [&](const char* message, const std::string& why) {
    messages.push_back(message);
    if (detail) *detail = why;
    return false;
  };
  if (fd < 0) return fail(kMsgCannotRead, reason);
  // Only the block is read, from where it starts: never the runner image in front of it,
  // and nothing at all of a file that holds no game.
  const int64_t block = FindBlock(fd, size, 0);
  if (block < 0) {
    ::close(fd);
    return fail(kMsgNotValid, "not a game file");
  }
  std::vector<uint8_t> bytes;
  bool read = false;
  try {
    const size_t n = size_t(size - uint64_t(block));
    // The pages of a large buffer are made present in one request rather than one fault
    // at a time as the zeroing and the read reach them.
    bytes.reserve(n);
    constexpr size_t kWorthAThread = size_t(16) << 20;
    ParallelHalves(n, kWorthAThread,
                   [&](size_t at, size_t len) { platform::PopulateForWriting(bytes.data() + at, len); });
    bytes.resize(n);
    // A large file is copied from the system's cache by two threads at once.
    std::atomic<bool> ok{true};
    ParallelHalves(n, kWorthAThread, [&](size_t at, size_t len) {
      if (!ReadAt(fd, uint64_t(block) + at, bytes.data() + at, len)) ok = false;
    });
    read = ok;
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return fail(kMsgCannotRead, "too large to read into memory");
  }
  ::close(fd);
  if (!read) return fail(kMsgCannotRead, "cannot be read");
  const size_t before = messages.size();
  if (LoadGameBytes(std::move(bytes), game, messages, options)) return true;
  if (detail && messages.size() > before) *detail = "damaged or unreadable game data";
  return false;
}

bool HasAppendedGame(const std::string& executable) {
  uint64_t size = 0;
  const int fd = OpenRegularFile(executable, size, nullptr);
  if (fd < 0) return false;
  const uint64_t image_end = ElfImageEnd(fd);
  const bool found = image_end > 0 && image_end < size && FindBlock(fd, size, image_end) >= 0;
  ::close(fd);
  return found;
}

}  // namespace kv
