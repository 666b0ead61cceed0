/*
 * Tests the game loader by writing games with the test writer and reading them back through
 * LoadGameBytes, LoadGameFile and HasAppendedGame. SampleGame builds one game with every section
 * filled and some gaps. kvgame::WriteGame serialises it, and Load wraps LoadGameBytes to capture
 * the success flag and the message list. WithPayload rebuilds a whole file around a payload
 * patched at computed offsets, so one section at a time can be damaged. One test sets
 * KVRUN_MAX_EXTRACT for the whole process and unsets it before it returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/extraction.h"

#include "encode.h"
#include "extensions/extension_package.h"
#include "game_writer.h"
#include "loader/game_loader.h"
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

namespace {

using kv::GameData;

// An empty name pushes a null item, so the table has a gap at that id while names and items stay
// the same length.
template <class T>
void Add(kv::ResourceTable<T>& t, const std::string& name) {
  t.items.push_back(name.empty() ? nullptr : std::make_unique<T>());
  t.names.push_back(name);
}

// A game with something in every section, gaps included.
GameData SampleGame() {
  GameData g;
  g.debug_mode = true;
  g.game_id = 424242;
  // Each byte is distinct, running 0, 17, … up to 15 * 17 = 255, so the result still fits in
  // uint8_t and a byte read back out of order would show.
  for (int i = 0; i < 16; ++i) g.guid[i] = uint8_t(i * 17);
  g.settings.full_screen = true;
  g.settings.scaling = -1;
  g.settings.show_progress_bar = false;
  g.settings.loading_alpha = 128;
  g.settings.abort_on_all_errors = true;
  g.d3dx_name = "D3DX8.dll";
  g.d3dx_file = {1, 2, 3};
  auto pkg = std::make_unique<kv::CExtensionPackage>();
  pkg->name = "Pack";
  g.extensions.push_back(std::move(pkg));
  g.triggers.push_back(std::make_unique<kv::CTrigger>());
  g.triggers.back()->name = "trig";
  // A null trigger is written as a gap; ReadsEverySectionBack expects it back as nullptr at index
  // 1.
  g.triggers.push_back(nullptr);
  g.constants = {{"MAX", "10"}, {"NAME", "\"x\""}};
  Add(g.sounds, "snd_a");
  Add(g.sprites, "spr_a");
  // This gap sits at sprite id 1, so spr_c must come back as id 2.
  Add(g.sprites, "");
  Add(g.sprites, "spr_c");
  Add(g.backgrounds, "bg");
  Add(g.paths, "pth");
  Add(g.scripts, "scr_a");
  Add(g.scripts, "scr_b");
  Add(g.fonts, "fnt");
  Add(g.timelines, "tl");
  Add(g.objects, "obj_a");
  Add(g.objects, "");
  Add(g.objects, "obj_c");
  Add(g.rooms, "room0");
  g.last_instance_id = 100123;
  g.last_tile_id = 10000456;
  auto f = std::make_unique<kv::CDataFile>();
  f->file_name = "data\\level.txt";
  g.included_files.push_back(std::move(f));
  g.game_info = std::make_unique<kv::CGameInfo>();
  g.game_info->caption = "About";
  g.library_init_code = {"a = 1", ""};
  g.room_order = {0};
  return g;
}

// The result of one load. The game and messages are filled by the loader even when ok is false.
struct Loaded {
  bool ok;
  std::vector<std::string> messages;
  GameData game;
};

// Takes the bytes by value so each call can move its own copy into the loader.
Loaded Load(std::vector<uint8_t> bytes) {
  Loaded l;
  l.ok = kv::LoadGameBytes(std::move(bytes), l.game, l.messages);
  return l;
}

TEST(GameLoader, ReadsEverySectionBack) {
  GameData src = SampleGame();
  auto l = Load(kvgame::WriteGame(src));
  ASSERT_TRUE(l.ok) << (l.messages.empty() ? "" : l.messages[0]);
  const GameData& g = l.game;
  EXPECT_TRUE(g.debug_mode);
  EXPECT_EQ(g.game_id, 424242);
  EXPECT_EQ(g.guid, src.guid);
  EXPECT_TRUE(g.settings.full_screen);
  EXPECT_EQ(g.settings.scaling, -1);
  EXPECT_FALSE(g.settings.show_progress_bar);
  EXPECT_EQ(g.settings.loading_alpha, 128);
  EXPECT_TRUE(g.settings.abort_on_all_errors);
  // SampleGame never sets show_cursor, yet the loaded game is expected to have it true.
  EXPECT_TRUE(g.settings.show_cursor);
  EXPECT_EQ(g.d3dx_name, "D3DX8.dll");
  ASSERT_EQ(g.extensions.size(), 1u);
  EXPECT_EQ(g.extensions[0]->name, "Pack");
  ASSERT_EQ(g.triggers.size(), 2u);
  EXPECT_EQ(g.triggers[0]->name, "trig");
  EXPECT_EQ(g.triggers[1], nullptr);
  EXPECT_EQ(g.constants, src.constants);
  EXPECT_EQ(g.sounds.names, src.sounds.names);
  // A gap keeps the ids after it.
  EXPECT_EQ(g.sprites.names, (std::vector<std::string>{"spr_a", "", "spr_c"}));
  EXPECT_TRUE(g.sprites.Exists(0));
  EXPECT_FALSE(g.sprites.Exists(1));
  EXPECT_TRUE(g.sprites.Exists(2));
  EXPECT_EQ(g.backgrounds.names, src.backgrounds.names);
  EXPECT_EQ(g.paths.names, src.paths.names);
  EXPECT_EQ(g.scripts.names, src.scripts.names);
  EXPECT_EQ(g.fonts.names, src.fonts.names);
  EXPECT_EQ(g.timelines.names, src.timelines.names);
  EXPECT_EQ(g.objects.names, src.objects.names);
  EXPECT_FALSE(g.objects.Exists(1));
  EXPECT_EQ(g.rooms.names, src.rooms.names);
  EXPECT_EQ(g.last_instance_id, 100123);
  EXPECT_EQ(g.last_tile_id, 10000456);
  ASSERT_EQ(g.included_files.size(), 1u);
  EXPECT_EQ(g.included_files[0]->file_name, "data\\level.txt");
  EXPECT_EQ(g.game_info->caption, "About");
  EXPECT_EQ(g.library_init_code, src.library_init_code);
  EXPECT_EQ(g.room_order, std::vector<int32_t>{0});
}

TEST(GameLoader, FindsTheBlockAtEveryOffset) {
  auto block = kvgame::WriteGame(SampleGame());
  // Image size 0 loads the bare block; the other sizes, including two that differ by one byte, go
  // through WriteExecutable and must still be found.
  for (size_t image : {size_t(0), size_t(1000), size_t(699392), size_t(699393),
                       size_t(699392 + 25000)}) {
    std::vector<uint8_t> exe(image, 0x90);
    auto file = image == 0 ? block : kvgame::WriteExecutable(exe, block);
    auto l = Load(file);
    EXPECT_TRUE(l.ok) << image;
  }
  // The runner's image ends exactly on a candidate offset: the block goes right there.
  EXPECT_EQ(kvgame::WriteExecutable(std::vector<uint8_t>(709392), {1}).size(), 709393u);
}

TEST(GameLoader, LoadFailureMessages) {
  auto good = kvgame::WriteGame(SampleGame());
  // Copies the good file for each case and overwrites four bytes in host byte order. Offsets 4 and
  // 12 hit the version fields of the header layout that WithPayload also writes.
  auto with_int = [&](size_t at, int32_t v) {
    auto b = good;
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  GameData no_order = SampleGame();
  no_order.room_order.clear();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> messages;
  } cases[] = {
      {"empty file", {}, {kv::kMsgNotValid}},
      {"short file without magic", std::vector<uint8_t>(1000, 7), {kv::kMsgNotValid}},
      {"long file without magic", std::vector<uint8_t>(750000, 7), {kv::kMsgNotValid}},
      {"wrong version", with_int(4, 810), {kv::kMsgWrongVersion}},
      {"wrong settings version", with_int(12, 700), {kv::kMsgResourceData}},
      {"room order of 0", kvgame::WriteGame(no_order), {kv::kMsgResourceData}},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10),
       {kv::kMsgCorrupted}},
      {"cut in the payload", std::vector<uint8_t>(good.begin(), good.end() - 50),
       {kv::kMsgCorrupted}},
  };
  // The whole message list is compared, so an extra or reordered message fails too.
  for (auto& c : cases) {
    auto l = Load(c.bytes);
    EXPECT_FALSE(l.ok) << c.what;
    EXPECT_EQ(l.messages, c.messages) << c.what;
  }
}

// Rebuilds a game around a patched payload.
std::vector<uint8_t> WithPayload(const GameData& g, std::vector<uint8_t> payload) {
  // Writes magic, version 800, a false flag, the settings, a fixed library name and an empty
  // library block, then the payload scrambled with 5. It ignores g's own library name and file.
  kv::CStream s;
  s.WriteInteger(1234321);
  s.WriteInteger(800);
  s.WriteBoolean(false);
  kvgame::WriteSettingsRecord(s, g.settings);
  s.WriteString("D3DX8.dll");
  kvgame::WriteCompressedBlock(s, std::vector<uint8_t>{});
  kvgame::ScrambleBlock(s, payload, 5);
  return std::move(s.Bytes());
}

TEST(GameLoader, SectionFailures) {
  GameData g = SampleGame();
  g.extensions.clear();
  auto payload = kvgame::WritePayload(g);
  // The payload opens with a filler count in host byte order, followed by that many 4-byte values.
  int32_t filler;
  std::memcpy(&filler, payload.data(), 4);
  // With filler 3 this is 4 + 12 + 4 + 4 + 16 = 40. Extensions are cleared, so the extension
  // version and its zero count take 8 bytes and the trigger section starts at ext + 8, with its
  // count at ext + 12.
  const size_t ext = 4 + 4 * size_t(filler) + 4 + 4 + 16;  // the extension section
  auto patched = [&](size_t at, int32_t v) {
    auto p = payload;
    std::memcpy(p.data() + at, &v, 4);
    return WithPayload(g, p);
  };
  // Checks that WithPayload alone, with nothing patched, still loads, so each failure below comes
  // from its own patch.
  ASSERT_TRUE(Load(WithPayload(g, payload)).ok);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> messages;
  } cases[] = {
      {"extension section version", patched(ext, 701), {kv::kMsgResourceData}},
      {"trigger section version", patched(ext + 8, 700), {kv::kMsgResourceData}},
      {"negative trigger count", patched(ext + 12, -1), {kv::kMsgCorrupted}},
      {"huge trigger count", patched(ext + 12, 0x7FFFFFFF), {kv::kMsgCorrupted}},
      {"negative filler count", patched(0, -5), {kv::kMsgCorrupted}},
  };
  for (auto& c : cases) {
    auto l = Load(c.bytes);
    EXPECT_FALSE(l.ok) << c.what;
    EXPECT_EQ(l.messages, c.messages) << c.what;
  }
}

TEST(GameLoader, BadExtensionPackageShowsBothMessages) {
  GameData g = SampleGame();
  auto payload = kvgame::WritePayload(g);
  int32_t filler;
  std::memcpy(&filler, payload.data(), 4);
  // SampleGame keeps its one extension package here, so ext + 8 skips the section's version and
  // count to reach the first package's version.
  const size_t pkg = 4 + 4 * size_t(filler) + 4 + 4 + 16 + 8;  // first package's version
  int32_t bad = 600;
  std::memcpy(payload.data() + pkg, &bad, 4);
  auto l = Load(WithPayload(g, payload));
  EXPECT_FALSE(l.ok);
  // The package failure reports kMsgExtensions first and then the general resource-data message.
  EXPECT_EQ(l.messages, (std::vector<std::string>{kv::kMsgExtensions, kv::kMsgResourceData}));
}

TEST(GameLoader, EveryTruncationEndsCleanly) {
  auto good = kvgame::WriteGame(SampleGame());
  // Steps of 7 bytes from length 0; every cut below the full size must fail with exactly one
  // message.
  for (size_t len = 0; len < good.size(); len += 7) {
    auto l = Load(std::vector<uint8_t>(good.begin(), good.begin() + len));
    EXPECT_FALSE(l.ok) << len;
    ASSERT_EQ(l.messages.size(), 1u) << len;
  }
}

TEST(GameLoader, DamagedCompressedDataIsCorruption) {
  auto good = kvgame::WriteGame(SampleGame());
  // Flip bytes inside the settings block's zlib stream (after its two length fields).
  auto bad = good;
  // XOR with 0xA5 changes every one of the 16 bytes.
  for (size_t i = 24; i < 40; ++i) bad[i] ^= 0xA5;
  auto l = Load(bad);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.messages, std::vector<std::string>{kv::kMsgCorrupted});
}

// Compressed blocks inflate only up to their limits: a few bytes that claim gigabytes are
// damaged data, refused before that much is taken.
TEST(GameLoader, BlocksInflateOnlyUpToTheirLimits) {
  // The bundled library file may be 64 MiB at most.
  GameData bomb = SampleGame();
  bomb.d3dx_file.assign(kv::kMaxLibraryFileBytes + 1, 0);
  auto l = Load(kvgame::WriteGame(bomb));
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.messages, std::vector<std::string>{kv::kMsgCorrupted});
  bomb.d3dx_file.resize(kv::kMaxLibraryFileBytes);
  EXPECT_TRUE(Load(kvgame::WriteGame(bomb)).ok);

  // Included files take from what one game may extract in all (KVRUN_MAX_EXTRACT).
  GameData files = SampleGame();
  files.included_files[0]->data_held = files.included_files[0]->stored = true;
  // Two stored files of 600 KiB make 1200 KiB. That is over "1M" (1024 KiB), so the first load
  // fails, and under "2M" (2048 KiB), so the second succeeds.
  files.included_files[0]->data = std::make_unique<kv::CStream>(std::vector<uint8_t>(600 * 1024, 7));
  auto twice = std::make_unique<kv::CDataFile>();
  twice->file_name = "second.bin";
  twice->data_held = twice->stored = true;
  twice->data = std::make_unique<kv::CStream>(std::vector<uint8_t>(600 * 1024, 9));
  files.included_files.push_back(std::move(twice));
  const std::vector<uint8_t> bytes = kvgame::WriteGame(files);
  setenv("KVRUN_MAX_EXTRACT", "1M", 1);
  l = Load(bytes);
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.messages, std::vector<std::string>{kv::kMsgCorrupted});
  setenv("KVRUN_MAX_EXTRACT", "2M", 1);
  EXPECT_TRUE(Load(bytes).ok);
  // Unset before the test ends so later loads in the process get the default limit.
  unsetenv("KVRUN_MAX_EXTRACT");

  // Any other block: 256 MiB in memory.
  std::vector<uint8_t> zeros(kv::kMaxBlockBytes + 1, 0);
  kv::CStream packed;
  kvgame::WriteCompressedBlock(packed, zeros);
  packed.SetPosition(0);
  EXPECT_THROW(packed.ReadCompressedBlock(), kv::ReadError);
  packed.SetPosition(0);
  EXPECT_EQ(packed.ReadCompressedBlock(kv::kMaxBlockBytes + 1)->Size(), zeros.size());
}

TEST(GameLoader, ExtractionLimitReadsSizes) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {{"4096", true, 4096}, {"512M", true, 512u << 20}, {"4G", true, uint64_t(4) << 30},
               {"2k", true, 2048}, {"", false, 0}, {"1T", false, 0}, {"-1", false, 0},
               {"12MB", false, 0}, {"99999999999999999999G", false, 0}};
  // Suffixes k, M and G multiply by 1024, 1024² and 1024³, so "2k" is 2048. An empty text, a T
  // suffix, a sign, a two-letter suffix and an overflowing count are refused. The value is only
  // checked when parsing succeeds.
  for (const Case& c : cases) {
    uint64_t v = 0;
    EXPECT_EQ(kv::ParseByteSize(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// A runner with a game behind it is told from its program headers, however odd their
// table: huge entries or counts are read one entry at a time up to the file's end, and a
// table cut short by the end of the file still gives the entries before the cut.
TEST(GameLoader, AppendedGameIsFoundBehindOddProgramHeaders) {
  struct Case {
    const char* what;
    uint16_t entry_size, entries;
    uint64_t table_at;
    bool found;
  };
  const uint64_t block = kv::kFirstBlockOffset;
  const Case cases[] = {
      {"usual table", 56, 2, 64, true},
      {"huge entries and count", 0xFFFF, 0xFFFF, 640000, true},
      {"huge count", 56, 0xFFFF, 64, true},
      {"table cut by the end of the file", 56, 10, block - 56 * 3, true},
      {"entries too small to read", 40, 2, 64, false},
  };
  const std::string path = ::testing::TempDir() + "appended_game.bin";
  for (const Case& c : cases) {
    // The file is zero-filled, block + 4 bytes long, so the game magic sits in its last four
    // bytes.
    std::vector<uint8_t> file(block + 4, 0);
    auto put = [&](uint64_t at, uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) file[at + i] = uint8_t(v >> (8 * i));
    };
    // The ELF identity bytes for a 64-bit, little-endian, version 1 file. Offsets 0x20, 0x36 and
    // 0x38 are the ELF64 program header table offset, entry size and entry count.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(file.data(), ident, sizeof ident);
    put(0x20, c.table_at, 8);
    put(0x36, c.entry_size, 2);
    put(0x38, c.entries, 2);
    // In an ELF64 program header, p_offset lies at +8 and p_filesz at +32, so only the first entry
    // describes a segment.
    put(c.table_at + 8, 0, 8);      // the first segment starts at 0
    put(c.table_at + 32, 1000, 8);  // and holds 1000 bytes
    put(block, uint32_t(kv::kGameMagic), 4);
    kv::CStream(file).SaveToFile(path);
    // In the cut case the table starts 168 bytes before the block, so only three whole 56-byte
    // entries lie before the block. In the last case, 40-byte entries are too short to hold
    // p_filesz at +32, and no game is found.
    EXPECT_EQ(kv::HasAppendedGame(path), c.found) << c.what;
  }
  // One file path is rewritten for each case and removed after the last.
  std::remove(path.c_str());
}

TEST(GameLoader, MissingFileCannotBeRead) {
  GameData g;
  std::vector<std::string> messages;
  // A path under a folder that does not exist yields only kMsgCannotRead.
  EXPECT_FALSE(kv::LoadGameFile("/nonexistent/dir/game.exe", g, messages));
  EXPECT_EQ(messages, std::vector<std::string>{kv::kMsgCannotRead});
}

}  // namespace

namespace {

TEST(GameLoader, StretchedLayersTakeTheirScaleFromTheBackground) {
  GameData g = SampleGame();
  g.backgrounds.items[0]->image = kv::TBitmap32(256, 128);
  auto& room = *g.rooms.items[0];
  room.width = 640;
  room.height = 480;
  room.backgrounds[0].index = 0;
  room.backgrounds[0].stretch = true;
  // SampleGame has a single background, so index 5 names none.
  room.backgrounds[1].index = 5;  // names no background: the scale stays 1
  room.backgrounds[1].stretch = true;
  auto l = Load(kvgame::WriteGame(g));
  ASSERT_TRUE(l.ok);
  const auto& r = *l.game.rooms.items[0];
  // 640 / 256 = 2.5 and 480 / 128 = 3.75: a stretched layer's scale is the room size divided by
  // its background's size.
  EXPECT_DOUBLE_EQ(r.backgrounds[0].xscale, 2.5);
  EXPECT_DOUBLE_EQ(r.backgrounds[0].yscale, 3.75);
  EXPECT_DOUBLE_EQ(r.backgrounds[1].xscale, 1);
  EXPECT_DOUBLE_EQ(r.backgrounds[1].yscale, 1);
}

}  // namespace
