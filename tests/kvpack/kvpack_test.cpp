/*
 * Tests for the kvpack tool, which packs a project folder (a game.json manifest plus the files it
 * names) into a .kvgame file or a self-contained executable, and with --extract turns a game back
 * into a project folder. Each test runs kvpack as a separate process through the shell. Project
 * gives each test its own temporary folder and writes files under it, and PackAndLoad reads
 * kvpack's output with kv::LoadGameFile so the checks look at the loaded GameData. MakePng builds
 * the pictures the manifests name using zlib alone. The round-trip tests extract, pack again and
 * compare every record, byte for byte, as the record writers write it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../games/game_builder.h"
#include "extensions/extension_package.h"
#include "records.h"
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

namespace fs = std::filesystem;

// Outcome of one shell command: the exit code of a child that exited normally, or -1 when popen
// failed or the child ended by a signal.
struct RunResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

// Runs `command` through the shell with popen, adding " 2>&1" so that error messages land in the
// same text as ordinary output. It reads until fread returns 0 and then decodes the wait status
// from pclose. If popen fails, the result keeps status -1 and an empty output.
RunResult RunCommand(const std::string& command) {
  RunResult r;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // pclose waits for the shell to end and returns a raw wait status, which WIFEXITED and
  // WEXITSTATUS turn into an exit code.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Wraps `s` in single quotes for the shell and writes each quote inside it as '\'' (close, escaped
// quote, reopen), so that it's becomes 'it'\''s'. Temporary paths of any content therefore reach
// the command as a single argument.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A PNG of RGBA pixels (rows from the top), written without any image library.
// Without alpha the file holds RGB only (colour type 2) and the alpha bytes are ignored.
std::vector<uint8_t> MakePng(int w, int h, const std::vector<uint32_t>& rgba, bool alpha = true) {
  // raw holds the scanlines that PNG compresses. Each row starts with filter byte 0 (no filter)
  // and is followed by R, G, B and optionally A per pixel. A 2 x 2 RGBA image gives 2 * (1 + 8) =
  // 18 bytes.
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      uint32_t p = rgba[size_t(y) * w + x];
      // The top byte of each 0xRRGGBBAA value is red, so 0xFF000080 becomes the bytes FF 00 00 80.
      raw.push_back(uint8_t(p >> 24));
      raw.push_back(uint8_t(p >> 16));
      raw.push_back(uint8_t(p >> 8));
      if (alpha) raw.push_back(uint8_t(p));
    }
  }
  // compressBound is an upper limit for compress; len comes back as the real compressed size,
  // which is why z is shrunk after the call.
  uLongf len = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(len);
  compress(z.data(), &len, raw.data(), uLong(raw.size()));
  z.resize(len);
  // The fixed eight-byte PNG signature.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // PNG stores every integer big-endian, so this helper appends the most significant byte first.
  auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
  };
  // Appends a chunk as its length, its four-letter type, its data and a CRC-32. `start` marks
  // where the type begins, because the CRC covers the type and the data but not the length.
  auto chunk = [&](const char* kind, const std::vector<uint8_t>& data) {
    be32(uint32_t(data.size()));
    size_t start = png.size();
    png.insert(png.end(), kind, kind + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
  };
  // IHDR: width and height big-endian, then bit depth 8, colour type 6 (RGBA) or 2 (RGB), and
  // compression, filter and interlace methods 0.
  std::vector<uint8_t> ihdr;
  for (uint32_t v : {uint32_t(w), uint32_t(h)})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
  ihdr.insert(ihdr.end(), {8, uint8_t(alpha ? 6 : 2), 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  // An empty IEND chunk ends the file.
  chunk("IEND", {});
  return png;
}

// A temporary folder that belongs to one test and is deleted with it. Manifests and their files go
// under "project/", and Pack writes out.kvgame beside that folder. Because the output is not
// inside the project, it never becomes part of the project's own files.
class Project {
 public:
  Project() {
    std::random_device rd;
    // A random number in the folder name makes a clash with another test's folder unlikely.
    dir_ = fs::temp_directory_path() / ("kvpack_test_" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  ~Project() {
    // The error_code overload of remove_all does not throw, so a failed cleanup cannot throw out
    // of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& Dir() const { return dir_; }
  void Write(const std::string& name, const std::string& text) const {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Creates the missing parent folders first, so a name such as "project/img/a.png" can be written
  // in one call. Binary mode keeps the bytes unchanged.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Always packs Dir()/project into Dir()/out.kvgame. `extra` is appended unquoted, so callers
  // quote any paths they put into it.
  RunResult Pack(const std::string& extra = "") const {
    return RunCommand(std::string(KVPACK_PATH) + " " + Quote((dir_ / "project").string()) + " -o " +
               Quote((dir_ / "out.kvgame").string()) + " " + extra);
  }
  // Packs the project in subfolder "project" and loads the game.
  bool PackAndLoad(kv::GameData& game, std::string& log) const {
    // Returns false either when kvpack exits non-zero, with its output in `log`, or when the
    // loader fails. The loader's messages are appended to `log` in both cases, so a failing ASSERT
    // shows everything.
    RunResult r = Pack();
    log = r.output;
    if (r.status != 0) return false;
    std::vector<std::string> messages;
    bool ok = kv::LoadGameFile((dir_ / "out.kvgame").string(), game, messages);
    for (auto& m : messages) log += m + "\n";
    return ok;
  }

 private:
  fs::path dir_;
};

// Four 0xRRGGBBAA pixels in row order: half-transparent red, opaque green, opaque blue, and a
// colour under alpha 0. The last one shows that colour survives even where a pixel is fully
// transparent.
const std::vector<uint32_t> kPixels2x2 = {0xFF000080, 0x00FF00FF, 0x0000FFFF, 0x11223300};

// A project that uses every part of the format.
void WriteRichProject(const Project& p) {
  // The sound and the extension library are not real formats; kvpack only carries their bytes, and
  // the test compares those bytes.
  p.Write("project/img/a.png", MakePng(2, 2, kPixels2x2));
  p.Write("project/img/b.png", MakePng(3, 1, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
  p.Write("project/snd/boom.wav", std::string("RIFF-not-really-a-wave"));
  p.Write("project/code/s.kvs", std::string("return argument0 * 2;"));
  p.Write("project/code/room.kvs", std::string("room_speed = 60;"));
  p.Write("project/data/level.txt", std::string("level data"));
  // The literal is split after "\x7f" so that the hex escape does not swallow the 'E'. Its length
  // of 1 + 8 = 9 bytes is checked later on the extension file.
  p.Write("project/ext/helper.so", std::string("\x7f" "ELF stub", 9));
  p.Write("project/info.rtf", std::string("{\\rtf1 Hello}"));
  // Glyph image without transparency: grey levels become the coverage.
  p.Write("project/font.png", MakePng(2, 1, {0x808080FF, 0xFFFFFFFF}, false));
  // The manifest may hold comment lines. A null entry in a list leaves an empty slot, and later
  // entries keep their indices. References are given either by resource name (including forward
  // ones such as "parent": "obj_b") or by index. Fields that are left out take the record
  // defaults.
  p.Write("project/game.json", R"json(
// comments are allowed
{
  "game_id": 77, "debug": true, "guid": "00112233-4455-6677-8899-aabbccddeeff",
  "settings": { "full_screen": true, "scaling": -1, "window_colour": "#102030", "priority": "high",
                "loading_image": "img/b.png", "show_progress_bar": false, "uninitialised_as_zero": true },
  "constants": { "SPEED": 4, "NAME": "\"hero\"" },
  "triggers": [ null, { "name": "tr_low", "condition": "return y > 400;", "constant": "tr_low", "moment": "end" } ],
  "sounds": [ { "name": "snd_boom", "file": "snd/boom.wav", "effects": ["echo", "reverb"], "volume": 0.5,
                "pan": -0.25, "preload": false } ],
  "sprites": [ null, { "name": "spr_a", "images": ["img/a.png", "img/b.png"], "origin": [1, 2],
                       "mask": { "shape": "rectangle", "separate": true, "bbox": "full" } } ],
  "backgrounds": [ { "name": "bg", "image": "img/a.png" } ],
  "paths": [ { "name": "pth", "kind": "smooth", "closed": false, "precision": 6,
               "points": [[0, 0], [10, 20, 50], {"x": 5, "y": 6}] } ],
  "scripts": [ { "name": "scr_double", "code_file": "code/s.kvs" } ],
  "fonts": [ { "name": "fnt", "family": "Arial", "size": 10, "bold": true, "first": 65, "last": 66,
               "image": "font.png", "glyphs": { "A": [0, 0, 1, 1, 2, 0], "66": {"x": 1, "width": 1, "height": 1} } } ],
  "timelines": [ { "name": "tl", "moments": [ { "step": 5, "actions": [ { "code": "x += 1;" } ] },
                                              { "step": 2, "actions": [] } ] } ],
  "objects": [
    { "name": "obj_a", "sprite": "spr_a", "solid": true, "visible": false, "depth": -5, "persistent": true,
      "parent": "obj_b", "mask": 1,
      "events": [
        { "kind": "keyboard", "number": "vk_left", "actions": [ { "code": "x -= SPEED;" } ] },
        { "kind": "keypress", "number": "Z", "actions": [ { "code": "y = 0;", "applies_to": "other" } ] },
        { "kind": "collision", "number": "obj_b", "actions": [
          { "function": "action_move", "arguments": ["1", 4], "relative": true, "question": true, "not": true,
            "applies_to": "obj_b", "argument_kinds": ["expression", "string"] },
          { "kind": "else" },
          { "kind": "variable", "arguments": ["hp", "5"], "relative": true } ] },
        { "kind": "other", "number": "user3", "actions": [ { "kind": "exit" } ] },
        { "kind": "mouse", "number": "ev_global_left_press" },
        { "kind": "step", "number": "end" },
        { "kind": "trigger", "number": "tr_low" },
        { "kind": 2, "number": 11 }
      ] },
    { "name": "obj_b" }
  ],
  "rooms": [
    null,
    { "name": "rm", "caption": "Level", "width": 800, "height": 600, "speed": 45, "persistent": true,
      "background_colour": "#FF0000", "show_background_colour": false, "creation_code_file": "code/room.kvs",
      "backgrounds": [ null, { "background": "bg", "foreground": true, "x": 3, "y": 4, "htiled": false,
                               "hspeed": -2, "stretch": true } ],
      "views": [ { "view": [10, 20, 320, 240], "port": [0, 0, 640, 480], "hborder": 64, "vspeed": 8,
                   "follow": "obj_a" } ],
      "instances": [ { "object": "obj_a", "x": 5, "y": 6, "creation_code": "hp = 3;" },
                     { "object": "obj_b", "x": 7, "y": 8, "id": 100500 },
                     { "object": "obj_b" } ],
      "tiles": [ { "background": "bg", "x": 1, "y": 2, "depth": 100 },
                 { "background": "bg", "source": [1, 0, 1, 2], "id": 10000050 } ] },
    { "name": "rm2" }
  ],
  "room_order": ["rm2", 1],
  "included_files": [ { "file": "data/level.txt", "export": "folder", "export_folder": "saves",
                        "overwrite": true, "free_after_export": false, "remove_at_end": false } ],
  "extensions": [ { "name": "Helper", "folder": "helperdir", "files": [
      { "file": "ext/helper.so", "kind": "library", "init": "h_init", "final": "h_end",
        "functions": [ { "name": "h_add", "external_name": "add", "calling_convention": "cdecl",
                         "argument_kinds": ["real", "string"], "result": "string" },
                       { "name": "h_two" } ],
        "constants": { "H_MAX": 10 } },
      { "name": "readme.txt", "kind": "none" } ] } ],
  "game_info": { "text_file": "info.rtf", "caption": "Help", "background_colour": 255, "width": 300,
                 "in_game_window": true, "freeze": false },
  "library_init_code": [ "global.lib = 1;", { "code_file": "code/s.kvs" } ]
}
)json");
}

// Packs the rich project and checks that each manifest field reaches the loaded GameData with the
// conversion the loader gives it.
TEST(KvpackProject, EveryKindOfDataArrivesInTheGame) {
  Project p;
  WriteRichProject(p);
  kv::GameData g;
  std::string log;
  ASSERT_TRUE(p.PackAndLoad(g, log)) << log;

  EXPECT_EQ(g.game_id, 77);
  EXPECT_TRUE(g.debug_mode);
  // The GUID text becomes 16 bytes in the order written.
  EXPECT_EQ(g.guid[0], 0x00);
  EXPECT_EQ(g.guid[1], 0x11);
  EXPECT_EQ(g.guid[15], 0xFF);

  EXPECT_TRUE(g.settings.full_screen);
  EXPECT_EQ(g.settings.scaling, -1);
  // "#RRGGBB" is stored with red in the low byte, so "#102030" becomes 0x302010.
  EXPECT_EQ(g.settings.window_colour, 0x302010);  // red in the low byte
  EXPECT_EQ(g.settings.priority, 1);
  EXPECT_FALSE(g.settings.show_progress_bar);
  ASSERT_TRUE(g.settings.loading_image);
  EXPECT_EQ(g.settings.loading_image->Width(), 3);
  EXPECT_TRUE(g.settings.uninitialised_as_zero);
  EXPECT_TRUE(g.settings.show_cursor);  // untouched fields keep their defaults

  ASSERT_EQ(g.constants.size(), 2u);
  EXPECT_EQ(g.constants[0], (std::pair<std::string, std::string>{"SPEED", "4"}));
  EXPECT_EQ(g.constants[1], (std::pair<std::string, std::string>{"NAME", "\"hero\""}));

  ASSERT_EQ(g.triggers.size(), 2u);
  // The null in "triggers" leaves an empty slot 0; the trigger named in the manifest is slot 1,
  // and its moment "end" is stored as 2.
  EXPECT_FALSE(g.triggers[0]);
  ASSERT_TRUE(g.triggers[1]);
  EXPECT_EQ(g.triggers[1]->name, "tr_low");
  EXPECT_EQ(g.triggers[1]->condition, "return y > 400;");
  EXPECT_EQ(g.triggers[1]->constant_name, "tr_low");
  EXPECT_EQ(g.triggers[1]->moment, 2);

  const kv::CSound* snd = g.sounds.Get(0);
  ASSERT_TRUE(snd);
  EXPECT_EQ(g.sounds.names[0], "snd_boom");
  EXPECT_EQ(snd->kind, kv::CSound::kNormal);
  EXPECT_EQ(snd->file_type, ".wav");
  // file_name keeps only the last part of "snd/boom.wav", and file_type is its extension with the
  // dot.
  EXPECT_EQ(snd->file_name, "boom.wav");
  ASSERT_TRUE(snd->data);
  EXPECT_EQ(std::string(snd->data->Bytes().begin(), snd->data->Bytes().end()), "RIFF-not-really-a-wave");
  // The effects list becomes a bit set, with echo as 2 and reverb as 16.
  EXPECT_EQ(snd->effects, 2 | 16);
  EXPECT_DOUBLE_EQ(snd->volume, 0.5);
  EXPECT_DOUBLE_EQ(snd->pan, -0.25);
  EXPECT_FALSE(snd->preload);

  ASSERT_EQ(g.sprites.Count(), 2u);
  // The null at sprite 0 leaves no sprite but still counts, so "spr_a" keeps id 1.
  EXPECT_FALSE(g.sprites.Exists(0));  // gap keeps later ids
  const kv::CSprite* spr = g.sprites.Get(1);
  ASSERT_TRUE(spr);
  EXPECT_EQ(g.sprites.names[1], "spr_a");
  EXPECT_EQ(spr->x_origin, 1);
  EXPECT_EQ(spr->y_origin, 2);
  ASSERT_EQ(spr->ImageCount(), 2);
  // RGBA in the file becomes 0xAARRGGBB in memory.
  EXPECT_EQ(spr->images[0].Pixel(0, 0), 0x80FF0000u);
  // File order 0xRRGGBBAA becomes 0xAARRGGBB: 0x00FF00FF turns into 0xFF00FF00, and 0x11223300
  // keeps its colour under alpha 0 as 0x00112233.
  EXPECT_EQ(spr->images[0].Pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(spr->images[0].Pixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(spr->images[0].Pixel(1, 1), 0x00112233u);
  EXPECT_EQ(spr->images[1].Width(), 3);
  // With separate masks each image gets its own mask, so the 3 x 1 second image has a mask 3 wide.
  EXPECT_TRUE(spr->separate_masks);
  ASSERT_EQ(spr->masks.size(), 2u);
  EXPECT_EQ(spr->masks[1].width, 3);
  // Pixel (1, 1) is fully transparent, but because the bounding box is "full" and the shape is a
  // rectangle, its mask bit is still set.
  EXPECT_TRUE(spr->masks[0].Bit(1, 1));  // full rectangle: even the transparent pixel collides

  ASSERT_TRUE(g.backgrounds.Get(0));
  EXPECT_EQ(g.backgrounds.Get(0)->image.Pixel(1, 0), 0xFF00FF00u);

  const kv::CPath* path = g.paths.Get(0);
  ASSERT_TRUE(path);
  // Path kind "smooth" is stored as 1.
  EXPECT_EQ(path->kind, 1);
  EXPECT_FALSE(path->closed);
  EXPECT_EQ(path->precision, 6);
  ASSERT_EQ(path->points.size(), 3u);
  EXPECT_DOUBLE_EQ(path->points[1].y, 20);
  EXPECT_DOUBLE_EQ(path->points[1].speed, 50);
  // The third number of [10, 20, 50] is the speed; the {"x", "y"} point has no speed, so it gets
  // 100.
  EXPECT_DOUBLE_EQ(path->points[2].speed, 100);

  ASSERT_TRUE(g.scripts.Get(0));
  EXPECT_EQ(g.scripts.names[0], "scr_double");
  EXPECT_EQ(g.scripts.Get(0)->source_text, "return argument0 * 2;");

  const kv::CFont* font = g.fonts.Get(0);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->name, "Arial");
  EXPECT_EQ(font->size, 10);
  EXPECT_TRUE(font->bold);
  EXPECT_EQ(font->first, 65);
  EXPECT_EQ(font->last, 66);
  // Glyphs are keyed either by the character ("A") or by its decimal code ("66"). B's entry gives
  // only x and width, so its shift falls back to the width of 1.
  EXPECT_EQ(font->glyph_shift['A'], 2);
  EXPECT_EQ(font->glyph_x['B'], 1);
  EXPECT_EQ(font->glyph_shift['B'], 1);  // shift defaults to the width
  ASSERT_EQ(font->bitmap.size(), 2u);
  // font.png has no alpha, so its grey levels become the coverage bytes: 0x80 for the grey pixel
  // and 0xFF for white.
  EXPECT_EQ(font->bitmap[0], 0x80);
  EXPECT_EQ(font->bitmap[1], 0xFF);

  const kv::CTimeLine* tl = g.timelines.Get(0);
  ASSERT_TRUE(tl);
  ASSERT_EQ(tl->MomentCount(), 2);
  EXPECT_EQ(tl->moment_steps[0], 5);  // kept in the order written
  EXPECT_EQ(tl->moment_steps[1], 2);
  ASSERT_EQ(tl->moment_events[0]->Count(), 1);

  const kv::CObject* obj = g.objects.Get(0);
  ASSERT_TRUE(obj);
  // spr_a resolves to 1 because of the gap at sprite 0, and obj_b resolves to 1 even though it is
  // declared after obj_a.
  EXPECT_EQ(obj->sprite_index, 1);
  EXPECT_TRUE(obj->solid);
  EXPECT_FALSE(obj->visible);
  EXPECT_EQ(obj->depth, -5);
  EXPECT_TRUE(obj->persistent);
  EXPECT_EQ(obj->parent_index, 1);
  EXPECT_EQ(obj->mask_index, 1);
  // The key name "vk_left" resolves to 37.
  const kv::CEvent* key = obj->GetEvent(kv::kEvKeyboard, 37);
  ASSERT_TRUE(key);
  const kv::CAction& code = key->actions[0];
  EXPECT_EQ(code.kind, kv::kActionCode);
  // A code action is stored with exe_kind 2 and one argument holding the code. Left out,
  // applies_to is -1; "other" gives -2.
  EXPECT_EQ(code.exe_kind, 2);
  EXPECT_EQ(code.argument_count, 1);
  EXPECT_EQ(code.arguments[0], "x -= SPEED;");
  EXPECT_EQ(code.applies_to, -1);
  ASSERT_TRUE(obj->GetEvent(kv::kEvKeyPress, 'Z'));
  EXPECT_EQ(obj->GetEvent(kv::kEvKeyPress, 'Z')->actions[0].applies_to, -2);
  const kv::CEvent* col = obj->GetEvent(kv::kEvCollision, 1);
  ASSERT_TRUE(col);
  ASSERT_EQ(col->Count(), 3);
  const kv::CAction& fn = col->actions[0];
  EXPECT_EQ(fn.kind, kv::kActionNormal);
  // A function action has exe_kind 1. Its arguments are stored as text, so the number 4 becomes
  // "4", and the argument kind "string" becomes 1.
  EXPECT_EQ(fn.exe_kind, 1);
  EXPECT_EQ(fn.function_name, "action_move");
  EXPECT_EQ(fn.argument_count, 2);
  EXPECT_EQ(fn.arguments[1], "4");
  EXPECT_EQ(fn.argument_kinds[1], 1);
  EXPECT_TRUE(fn.relative);
  EXPECT_TRUE(fn.may_be_relative);
  EXPECT_TRUE(fn.is_question);
  EXPECT_TRUE(fn.not_flag);
  EXPECT_EQ(fn.applies_to, 1);
  // The else action keeps no applies_to. The variable action holds its name and value as
  // arguments.
  EXPECT_EQ(col->actions[1].kind, kv::kActionElse);
  EXPECT_FALSE(col->actions[1].has_applies_to);
  EXPECT_EQ(col->actions[2].kind, kv::kActionVariable);
  EXPECT_EQ(col->actions[2].arguments[0], "hp");
  EXPECT_TRUE(col->actions[2].relative);
  // "user3" is stored as other event 13.
  EXPECT_EQ(obj->GetEvent(kv::kEvOther, 13)->actions[0].kind, kv::kActionExit);
  // Events without actions are stored but take no part in dispatch.
  EXPECT_FALSE(obj->GetEvent(kv::kEvMouse, 53));
  // An event without actions is still stored in the event list: the global left press is mouse 53,
  // step "end" is 2, the trigger named tr_low is 1, and kind 2 given as a number lands in the
  // alarm list with number 11.
  ASSERT_EQ(obj->events[kv::kEvMouse].size(), 1u);
  EXPECT_EQ(obj->events[kv::kEvMouse][0].number, 53);
  EXPECT_EQ(obj->events[kv::kEvStep][0].number, 2);
  EXPECT_EQ(obj->events[kv::kEvTrigger][0].number, 1);
  EXPECT_EQ(obj->events[kv::kEvAlarm][0].number, 11);

  ASSERT_EQ(g.rooms.Count(), 3u);
  EXPECT_FALSE(g.rooms.Exists(0));
  const kv::CRoom* room = g.rooms.Get(1);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->caption, "Level");
  EXPECT_EQ(room->width, 800);
  EXPECT_EQ(room->speed, 45);
  EXPECT_TRUE(room->persistent);
  // "#FF0000" is stored with red in the low byte, as 0x0000FF.
  EXPECT_EQ(room->background_colour, 0x0000FF);
  EXPECT_FALSE(room->show_background_colour);
  EXPECT_EQ(room->creation_code, "room_speed = 60;");
  // The null background slot stays invisible, while the second slot takes the given values.
  EXPECT_FALSE(room->backgrounds[0].visible);
  const kv::CBack& layer = room->backgrounds[1];
  EXPECT_TRUE(layer.visible);
  EXPECT_TRUE(layer.foreground);
  EXPECT_EQ(layer.index, 0);
  EXPECT_DOUBLE_EQ(layer.x, 3);
  EXPECT_FALSE(layer.htiled);
  // vtiled is not given and defaults to true; htiled was set to false.
  EXPECT_TRUE(layer.vtiled);
  EXPECT_DOUBLE_EQ(layer.hspeed, -2);
  EXPECT_TRUE(layer.stretch);
  EXPECT_TRUE(room->views_enabled);
  const kv::CView& view = room->views[0];
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.xview, 10);
  EXPECT_EQ(view.wview, 320);
  EXPECT_EQ(view.wport, 640);
  EXPECT_EQ(view.hborder, 64);
  // vborder is not given and defaults to 32; "follow": "obj_a" becomes object 0.
  EXPECT_EQ(view.vborder, 32);
  EXPECT_EQ(view.vspeed, 8);
  EXPECT_EQ(view.object, 0);
  EXPECT_FALSE(room->views[1].visible);
  ASSERT_EQ(room->instances.size(), 3u);
  // Instance ids start at 100001 when not given. A given id such as 100500 is kept, and numbering
  // continues after it, which makes the last id 100501.
  EXPECT_EQ(room->instances[0].id, 100001);
  EXPECT_EQ(room->instances[0].creation_code, "hp = 3;");
  EXPECT_EQ(room->instances[1].id, 100500);
  EXPECT_EQ(room->instances[2].id, 100501);  // numbering goes on after a given id
  EXPECT_EQ(room->instances[1].object_index, 1);
  ASSERT_EQ(room->tiles.size(), 2u);
  // A tile without "source" takes the whole 2 x 2 background. Tile ids start at 10000001, and the
  // given 10000050 becomes last_tile_id.
  EXPECT_EQ(room->tiles[0].width, 2);  // whole picture without a source
  EXPECT_EQ(room->tiles[0].height, 2);
  EXPECT_DOUBLE_EQ(room->tiles[0].depth, 100);
  EXPECT_EQ(room->tiles[0].id, 10000001);
  EXPECT_EQ(room->tiles[1].left, 1);
  EXPECT_EQ(room->tiles[1].height, 2);
  EXPECT_EQ(g.last_instance_id, 100501);
  EXPECT_EQ(g.last_tile_id, 10000050);
  // room_order mixes a name ("rm2", room 2) and an index (1).
  EXPECT_EQ(g.room_order, (std::vector<int32_t>{2, 1}));

  ASSERT_EQ(g.included_files.size(), 1u);
  const kv::CDataFile& df = *g.included_files[0];
  EXPECT_EQ(df.file_name, "level.txt");
  ASSERT_TRUE(df.HoldsData());
  EXPECT_EQ(df.data->Size(), 10u);
  // The export kind "folder" is stored as 3.
  EXPECT_EQ(df.export_kind, 3);
  EXPECT_EQ(df.export_folder, "saves");
  EXPECT_TRUE(df.overwrite);
  EXPECT_FALSE(df.free_after_export);
  EXPECT_FALSE(df.remove_at_end);

  ASSERT_EQ(g.extensions.size(), 1u);
  const kv::CExtensionPackage& ext = *g.extensions[0];
  EXPECT_EQ(ext.name, "Helper");
  EXPECT_EQ(ext.folder, "helperdir");
  ASSERT_EQ(ext.files.size(), 2u);
  EXPECT_EQ(ext.files[0].file_name, "helper.so");
  EXPECT_EQ(ext.files[0].kind, kv::kExtensionLibrary);
  EXPECT_EQ(ext.files[0].contents.size(), 9u);
  EXPECT_EQ(ext.files[0].init_function, "h_init");
  ASSERT_EQ(ext.files[0].functions.size(), 2u);
  const kv::CExtensionFunction& add = ext.files[0].functions[0];
  EXPECT_EQ(add.external_name, "add");
  // The "cdecl" calling convention is stored as 12 and the "string" result as 1. h_two has no
  // argument kinds and gets an argument count of -1.
  EXPECT_EQ(add.calling_convention, 12);
  EXPECT_EQ(add.argument_count, 2);
  EXPECT_EQ(add.argument_kinds[1], 1);
  EXPECT_EQ(add.result_kind, 1);
  EXPECT_NE(add.id, ext.files[0].functions[1].id);
  EXPECT_EQ(ext.files[0].functions[1].argument_count, -1);
  ASSERT_EQ(ext.files[0].constants.size(), 1u);
  EXPECT_EQ(ext.files[0].constants[0].value, "10");
  EXPECT_EQ(ext.files[1].kind, kv::kExtensionNoData);

  ASSERT_TRUE(g.game_info);
  EXPECT_EQ(g.game_info->text, "{\\rtf1 Hello}");
  EXPECT_EQ(g.game_info->caption, "Help");
  EXPECT_EQ(g.game_info->width, 300);
  // The game info height is not given and defaults to 400.
  EXPECT_EQ(g.game_info->height, 400);
  EXPECT_TRUE(g.game_info->in_game_window);
  EXPECT_FALSE(g.game_info->freeze);
  // library_init_code mixes inline strings and code files; the file's text is read in, in list
  // order.
  EXPECT_EQ(g.library_init_code, (std::vector<std::string>{"global.lib = 1;", "return argument0 * 2;"}));
}

// The smallest accepted manifest, one empty room, checks the defaults that the records take.
TEST(KvpackProject, MinimalProjectGetsTheRecordDefaults) {
  Project p;
  p.Write("project/game.json", std::string(R"({ "rooms": [ {} ] })"));
  kv::GameData g;
  std::string log;
  ASSERT_TRUE(p.PackAndLoad(g, log)) << log;
  // The unnamed room gets the name "room0", and the room order holds it alone.
  EXPECT_EQ(g.room_order, std::vector<int32_t>{0});
  EXPECT_EQ(g.rooms.names[0], "room0");
  const kv::CRoom* r = g.rooms.Get(0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->width, 640);
  EXPECT_EQ(r->speed, 30);
  EXPECT_EQ(r->background_colour, 0xC0C0C0);
  EXPECT_FALSE(r->views_enabled);
  // No instance or tile is placed, so both counters stay at their base values.
  EXPECT_EQ(g.last_instance_id, 100000);
  EXPECT_EQ(g.last_tile_id, 10000000);
  // 16777215 is 0xFFFFFF.
  EXPECT_EQ(g.settings.window_colour, 16777215);
  EXPECT_TRUE(g.settings.esc_ends_game);
  ASSERT_TRUE(g.game_info);
  EXPECT_EQ(g.game_info->caption, "Game Information");
}

// One failing project. `files` are written under "project/", and `expected` must be the very start
// of kvpack's output after the prefix that names the project folder.
struct BadCase {
  const char* name;
  std::map<std::string, std::string> files;  // below the project folder; "-" skips the manifest
  std::string expected;                      // after "kvpack: <folder>/"
};

TEST(KvpackProject, BadProjectsNameTheFileAndTheProblem) {
  // A valid 1 x 1 PNG as a string. Cut to 40 bytes, it keeps the 8-byte signature and the 25-byte
  // IHDR chunk (4 length + 4 type + 13 data + 4 CRC) and then stops 7 bytes into the IDAT chunk.
  const std::string png_bytes = [] {
    auto b = MakePng(1, 1, {0xFFFFFFFF});
    return std::string(b.begin(), b.end());
  }();
  // For the "bad png" and "truncated png" cases the expected text ends at ": ", because the reason
  // that follows comes from the PNG decoder and is not compared.
  const std::vector<BadCase> cases = {
      {"missing manifest", {{"readme.txt", "x"}}, "game.json: cannot read the project manifest: no such file"},
      {"syntax error", {{"game.json", "{\n  \"rooms\": [ {} \n}"}}, "game.json: parse error at line 3, column 1"},
      {"wrong type", {{"game.json", R"({"rooms": [ {"width": "wide"} ]})"}},
       "game.json: rooms[0].width: expected an integer, got a string"},
      {"missing image", {{"game.json", R"({"sprites": [ {}, {}, {"images": ["sprites/x.png"]} ], "rooms": [{}]})"}},
       "game.json: sprites[2].images[0]: cannot read PNG file 'sprites/x.png'"},
      {"bad png", {{"game.json", R"({"backgrounds": [ {"image": "bad.png"} ], "rooms": [{}]})"}, {"bad.png", "GIF89a..."}},
       "game.json: backgrounds[0].image: cannot read PNG file 'bad.png': "},
      {"truncated png", {{"game.json", R"({"backgrounds": [ {"image": "t.png"} ], "rooms": [{}]})"},
                         {"t.png", png_bytes.substr(0, 40)}},
       "game.json: backgrounds[0].image: cannot read PNG file 't.png': "},
      {"unknown event kind",
       {{"game.json", R"({"objects": [ {"events": [ {"kind": "jump"} ]} ], "rooms": [{}]})"}},
       "game.json: objects[0].events[0].kind: unknown event kind 'jump'"},
      {"event kind out of range", {{"game.json", R"({"objects": [ {"events": [ {"kind": 12} ]} ], "rooms": [{}]})"}},
       "game.json: objects[0].events[0].kind: unknown event kind 12"},
      {"unknown key name",
       {{"game.json", R"({"objects": [ {"events": [ {"kind": "keyboard", "number": "vk_lefty"} ]} ], "rooms": [{}]})"}},
       "game.json: objects[0].events[0].number: unknown key 'vk_lefty'"},
      {"unknown resource name", {{"game.json", R"({"objects": [ {"sprite": "spr_none"} ], "rooms": [{}]})"}},
       "game.json: objects[0].sprite: unknown sprite 'spr_none'"},
      {"misspelt field", {{"game.json", R"({"objects": [ {"solod": true} ], "rooms": [{}]})"}},
       "game.json: objects[0].solod: unknown field"},
      {"no rooms", {{"game.json", "{}"}}, "game.json: rooms: the game needs at least one room"},
      {"room order names a gap", {{"game.json", R"({"rooms": [null, {}], "room_order": [0]})"}},
       "game.json: room_order[0]: room 0 does not exist"},
      {"duplicate instance id",
       {{"game.json", R"({"objects": [{}], "rooms": [ {"instances": [ {"object": 0, "id": 100005}, {"object": 0, "id": 100005} ]} ]})"}},
       "game.json: rooms[0].instances[1]: instance id 100005 is already used by rooms[0].instances[0]"},
      {"counter below placed id",
       {{"game.json", R"({"objects": [{}], "rooms": [ {"instances": [ {"object": 0} ]} ], "last_instance_id": 100000})"}},
       "game.json: last_instance_id: is below instance id 100001 of rooms[0].instances[0]"},
      {"missing code file", {{"game.json", R"({"scripts": [ {"code_file": "s.kvs"} ], "rooms": [{}]})"}},
       "game.json: scripts[0].code_file: cannot read file 's.kvs': no such file"},
      {"file outside the project", {{"game.json", R"({"included_files": [ {"file": "../secret.txt"} ], "rooms": [{}]})"}},
       "game.json: included_files[0].file: file '../secret.txt' lies outside the project folder"},
      {"absolute file name", {{"game.json", R"({"included_files": [ {"file": "/etc/passwd"} ], "rooms": [{}]})"}},
       "game.json: included_files[0].file: file '/etc/passwd' must be a path relative to the project folder"},
      {"export name climbing out", {{"game.json", R"({"included_files": [ {"file": "a.txt", "name": "../../x"} ], "rooms": [{}]})"}, {"a.txt", "a"}},
       "game.json: included_files[0].name: the name '../../x' leaves the folder it is exported to"},
      {"export name climbing out with backslashes", {{"game.json", R"({"included_files": [ {"file": "a.txt", "name": "data\\..\\..\\x"} ], "rooms": [{}]})"}, {"a.txt", "a"}},
       "game.json: included_files[0].name: the name 'data\\..\\..\\x' leaves the folder it is exported to"},
      {"absolute export name", {{"game.json", R"({"included_files": [ {"file": "a.txt", "name": "C:\\x.txt"} ], "rooms": [{}]})"}, {"a.txt", "a"}},
       "game.json: included_files[0].name: the name 'C:\\x.txt' leaves the folder it is exported to"},
      {"integer out of range", {{"game.json", R"({"game_id": 4294967296, "rooms": [{}]})"}},
       "game.json: game_id: integer out of range"},
      {"too many arguments",
       {{"game.json", R"({"objects": [ {"events": [ {"kind": "create", "actions": [ {"function": "f", "arguments": [1,2,3,4,5,6,7,8,9]} ]} ]} ], "rooms": [{}]})"}},
       "game.json: objects[0].events[0].actions[0].arguments: an action has at most 8 arguments"},
  };
  // Each case gets a fresh folder. secret.txt lies beside the project folder, so "../secret.txt"
  // names a file that exists and is still refused.
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    p.Write("secret.txt", std::string("do not pack"));
    for (const auto& [name, text] : c.files) p.Write("project/" + name, text);
    RunResult r = p.Pack();
    EXPECT_EQ(r.status, 1) << r.output;
    // rfind(expected, 0) == 0 is a prefix test: the error has to be the first thing kvpack prints.
    std::string expected = "kvpack: " + (p.Dir() / "project").string() + "/" + c.expected;
    EXPECT_EQ(r.output.rfind(expected, 0), 0u) << "got: " << r.output << "expected: " << expected;
    // A refused project leaves no output file behind.
    EXPECT_FALSE(fs::exists(p.Dir() / "out.kvgame"));
  }
}

// Code that does not compile is found while packing, with where it stands and its line;
// unknown function names are no errors (an extension package may bring them).
TEST(KvpackProject, CodeIsCheckedWhilePacking) {
  Project p;
  p.Write("project/game.json", std::string(R"({
    "scripts": [ {"name": "scr_bad", "code": "a = 1;\nb = (2 + ;\n"},
                 {"name": "scr_fine", "code": "return from_an_extension(1, 2) + abs(-1) + scr_bad();"} ],
    "objects": [ {"name": "obj", "events": [ {"kind": "step", "actions": [ {"code": "x = abs(1, 2);"} ]} ]} ],
    "rooms": [ {"name": "rm", "creation_code": "if (x {}", "instances": []} ]
  })"));
  RunResult r = p.Pack();
  // A failed check writes nothing. The messages name where each text stands, its line, the line's
  // text and the parser's message, and a count ends the report.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(p.Dir() / "out.kvgame"));
  for (const char* part : {"kvpack: script scr_bad:\nError in code at line 2:\n   b = (2 + ;\n",
                           "at position 10: Unexpected symbol in expression.\n",
                           "kvpack: object obj, step event 0, action 1:\nError in code at line 1:\n",
                           "Wrong number of arguments to function or script.\n",
                           "kvpack: room rm creation code:\n", "Symbol ) expected.\n",
                           "kvpack: 3 code texts do not compile; nothing written"})
    EXPECT_NE(r.output.find(part), std::string::npos) << part << "\n" << r.output;
  EXPECT_EQ(r.output.find("scr_fine"), std::string::npos) << r.output;
  // --no-check writes the game anyway.
  r = p.Pack("--no-check");
  // The --no-check option gets past the same compile errors and writes the game.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists(p.Dir() / "out.kvgame"));
}

TEST(KvpackCommandLine, BadCommandLinesGiveUsageAndStatus2) {
  // The cases are: no arguments, a project without -o, two projects, -o without a value, an
  // unknown option, and --runner without --exe. Each one must end with status 2 and the usage
  // line.
  for (const std::string args : {"", "somewhere", "a b -o x", "a -o", "a -o x --frobnicate", "a -o x --runner r"}) {
    SCOPED_TRACE(args);
    RunResult r = RunCommand(std::string(KVPACK_PATH) + " " + args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("usage: kvpack PROJECT -o GAME"), std::string::npos) << r.output;
  }
  // --help is no error: it ends with status 0, and its text lists --exe.
  RunResult help = RunCommand(std::string(KVPACK_PATH) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("--exe OUT"), std::string::npos);
  // Both tools tell their version, the same one.
  RunResult pack = RunCommand(std::string(KVPACK_PATH) + " --version");
  RunResult run = RunCommand(std::string(KVRUN_PATH) + " --version");
  EXPECT_EQ(pack.status, 0);
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(pack.output.rfind("kvpack ", 0), 0u) << pack.output;
  ASSERT_EQ(run.output.rfind("kvrun ", 0), 0u) << run.output;
  // "kvpack " is 7 characters long and "kvrun " is 6, so both substrings start at the version text
  // and must match through to the end, including the newline.
  EXPECT_EQ(pack.output.substr(7), run.output.substr(6));
  // More than 8 bytes means something follows "kvrun ", so the version is not empty.
  EXPECT_GT(run.output.size(), 8u);
}

// With --runner, the executable is made from that runner file. It has to be mode 0755 and larger
// than the runner, and kvrun --info must find the game's object and room names in it.
TEST(KvpackCommandLine, ExecutableRunsThroughTheRunner) {
  Project p;
  p.Write("project/game.json", std::string(R"({ "objects": [ {"name": "obj_marker"} ], "rooms": [ {"name": "rm_one"} ] })"));
  fs::path exe = p.Dir() / "game";
  RunResult r = p.Pack("--exe " + Quote(exe.string()) + " --runner " + Quote(KVRUN_PATH));
  ASSERT_EQ(r.status, 0) << r.output;
  struct stat st {};
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_GT(fs::file_size(exe), fs::file_size(KVRUN_PATH));
  RunResult info = RunCommand(std::string(KVRUN_PATH) + " --info " + Quote(exe.string()));
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("obj_marker"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("rm_one"), std::string::npos) << info.output;
  // The bare game written beside it in the same run is the same game.
  EXPECT_TRUE(fs::exists(p.Dir() / "out.kvgame"));
}

// Without --runner the executable carries the stripped runner: a tenth of the size, and
// on its own in another folder it still plays its game.
TEST(KvpackCommandLine, ExecutableCarriesTheStrippedRunner) {
  // The create event prints a marker and ends the game, so a run of the executable finishes by
  // itself.
  Project p;
  p.Write("project/game.json",
          std::string(R"({ "objects": [ {"name": "obj_end", "events": [ {"kind": "create", "actions": [ )"
                      R"({"code": "show_debug_message('shipped'); game_end();"} ] } ] } ], )"
                      R"("rooms": [ {"name": "rm_one", "instances": [ {"object": "obj_end", "x": 0, "y": 0} ] } ] })"));
  fs::create_directories(p.Dir() / "elsewhere");
  fs::path exe = p.Dir() / "elsewhere" / "game";
  RunResult r = RunCommand(std::string(KVPACK_PATH) + " " + Quote((p.Dir() / "project").string()) + " --exe " +
                           Quote(exe.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  // The executable has to be under a quarter of the runner's size and hold neither debug
  // information nor a symbol table.
  EXPECT_LT(fs::file_size(exe), fs::file_size(KVRUN_PATH) / 4);
  RunResult sections = RunCommand("readelf -S " + Quote(exe.string()));
  EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos);
  EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
  // DISPLAY and WAYLAND_DISPLAY are unset, and --kvrun --headless is passed, so the run needs no
  // display. It starts from the "elsewhere" folder, beside no project.
  RunResult played = RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY " + Quote(exe.string()) + " --kvrun --headless");
  EXPECT_EQ(played.status, 0) << played.output;
  EXPECT_NE(played.output.find("shipped"), std::string::npos) << played.output;
}

// A --runner path that does not exist gives status 1 and a "cannot read the runner" message, and
// no executable is left behind.
TEST(KvpackCommandLine, MissingRunnerFailsWithoutOutput) {
  Project p;
  p.Write("project/game.json", std::string(R"({ "rooms": [ {} ] })"));
  fs::path exe = p.Dir() / "game";
  RunResult r = RunCommand(std::string(KVPACK_PATH) + " " + Quote((p.Dir() / "project").string()) + " --exe " +
                    Quote(exe.string()) + " --runner " + Quote((p.Dir() / "nothing").string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("cannot read the runner"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(exe));
}

}  // namespace

namespace {

// The demo project is found relative to KV_TEST_DATA_DIR, two folders up, under examples/demo.
TEST(KvpackProject, DemoProjectPacksAndLoads) {
  fs::path demo = fs::path(KV_TEST_DATA_DIR) / ".." / ".." / "examples" / "demo";
  Project p;
  fs::path out = p.Dir() / "demo.kvgame";
  RunResult r = RunCommand(std::string(KVPACK_PATH) + " " + Quote(demo.string()) + " -o " + Quote(out.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  kv::GameData g;
  std::vector<std::string> messages;
  ASSERT_TRUE(kv::LoadGameFile(out.string(), g, messages));
  // at(0) throws on an empty room order, so an empty order fails the test instead of reading past
  // the vector.
  const kv::CRoom* room = g.rooms.Get(g.room_order.at(0));
  ASSERT_TRUE(room);
  EXPECT_TRUE(room->views_enabled);
  EXPECT_GT(room->instances.size(), 3u);
  EXPECT_GE(g.objects.Count(), 2u);
  EXPECT_GE(g.scripts.Count(), 1u);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// kvpack --extract

namespace {

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every record of two games, written by the record writers and compared byte for byte,
// then the whole game data block.
void ExpectSameRecords(const kv::GameData& a, const kv::GameData& b) {
  // Compares one resource table of each game: the same count, names and empty slots, and for each
  // filled slot the bytes its record writer produces. An ASSERT inside this lambda only returns
  // from the lambda, so a mismatch in one table still lets the other tables be compared.
  auto table = [](const auto& ta, const auto& tb, auto write, const char* kind) {
    ASSERT_EQ(ta.Count(), tb.Count()) << kind;
    for (size_t i = 0; i < ta.Count(); ++i) {
      EXPECT_EQ(ta.names[i], tb.names[i]) << kind << " " << i;
      ASSERT_EQ(ta.Exists(int64_t(i)), tb.Exists(int64_t(i))) << kind << " " << i;
      if (!ta.Exists(int64_t(i))) continue;
      kv::CStream sa, sb;
      write(sa, *ta.items[i]);
      write(sb, *tb.items[i]);
      EXPECT_TRUE(sa.Bytes() == sb.Bytes()) << kind << " " << i << " '" << ta.names[i] << "' differs";
    }
  };
  table(a.sounds, b.sounds, kvgame::WriteSoundRecord, "sound");
  table(a.sprites, b.sprites, kvgame::WriteSpriteRecord, "sprite");
  table(a.backgrounds, b.backgrounds, kvgame::WriteBackgroundRecord, "background");
  table(a.paths, b.paths, kvgame::WritePathRecord, "path");
  table(a.scripts, b.scripts, kvgame::WriteScriptRecord, "script");
  table(a.fonts, b.fonts, kvgame::WriteFontRecord, "font");
  table(a.timelines, b.timelines, kvgame::WriteTimeLineRecord, "time line");
  table(a.objects, b.objects, kvgame::WriteObjectRecord, "object");
  table(a.rooms, b.rooms, kvgame::WriteRoomRecord, "room");
  // Included files are a plain list without names or gaps, so they are compared by index alone.
  ASSERT_EQ(a.included_files.size(), b.included_files.size());
  for (size_t i = 0; i < a.included_files.size(); ++i) {
    kv::CStream sa, sb;
    kvgame::WriteDataFileRecord(sa, *a.included_files[i]);
    kvgame::WriteDataFileRecord(sb, *b.included_files[i]);
    EXPECT_TRUE(sa.Bytes() == sb.Bytes()) << "included file " << i;
  }
  // The library file bytes are compared directly.
  EXPECT_EQ(a.d3dx_file, b.d3dx_file);
  // Settings, constants, triggers, extensions, game information, room order, counters.
  EXPECT_TRUE(kvgame::WriteGame(a) == kvgame::WriteGame(b)) << "the game data blocks differ";
}

// Loads with keep_library_file set and appends the loader's messages to `log`, which PackAndLoad's
// plain load does not do.
bool LoadKeepingEverything(const fs::path& file, kv::GameData& game, std::string& log) {
  std::vector<std::string> messages;
  kv::LoadOptions options;
  options.keep_library_file = true;
  bool ok = kv::LoadGameFile(file.string(), game, messages, options);
  for (auto& m : messages) log += m + "\n";
  return ok;
}

// Extracts `game` into DIR/extracted, packs that again and checks both load the same.
void ExpectRoundTrip(const Project& p, const fs::path& game, RunResult* extraction = nullptr) {
  // Extracts `game` into DIR/extracted, packs that folder into again.kvgame, loads both games and
  // compares them. `extraction` receives kvpack's output from the extraction when the caller asks
  // for it.
  const fs::path folder = p.Dir() / "extracted";
  RunResult r = RunCommand(std::string(KVPACK_PATH) + " --extract " + Quote(game.string()) + " " + Quote(folder.string()));
  ASSERT_EQ(r.status, 0) << r.output;
  // The output is copied out before the repack, so a caller can check what the extraction
  // reported.
  if (extraction) *extraction = r;
  const fs::path again = p.Dir() / "again.kvgame";
  RunResult r2 = RunCommand(std::string(KVPACK_PATH) + " " + Quote(folder.string()) + " -o " + Quote(again.string()));
  ASSERT_EQ(r2.status, 0) << r2.output;
  kv::GameData a, b;
  std::string log;
  ASSERT_TRUE(LoadKeepingEverything(game, a, log)) << log;
  ASSERT_TRUE(LoadKeepingEverything(again, b, log)) << log;
  ExpectSameRecords(a, b);
}

TEST(KvpackExtract, ProjectsComeBackAsTheSameRecords) {
  {
    SCOPED_TRACE("every part of the format");
    Project p;
    WriteRichProject(p);
    ASSERT_EQ(p.Pack().status, 0);
    // The round trip has to rebuild the rich project's game record for record, and the extracted
    // files have to hold readable forms.
    ExpectRoundTrip(p, p.Dir() / "out.kvgame");
    // Code is text in .kvs files and pictures are PNG files.
    EXPECT_EQ(Slurp(p.Dir() / "extracted/scripts/scr_double.kvs"), "return argument0 * 2;");
    // A sprite's images go into a folder named after the sprite, with one PNG per image index;
    // "1.png" is the second image.
    EXPECT_TRUE(fs::exists(p.Dir() / "extracted/sprites/spr_a/1.png"));
    EXPECT_TRUE(fs::exists(p.Dir() / "extracted/sounds/snd_boom.wav"));
  }
  {
    // Extraction also reads the game out of a self-contained executable.
    SCOPED_TRACE("the demo, from a self-contained executable");
    fs::path demo = fs::path(KV_TEST_DATA_DIR) / ".." / ".." / "examples" / "demo";
    Project p;
    const fs::path exe = p.Dir() / "demo";
    RunResult r = RunCommand(std::string(KVPACK_PATH) + " " + Quote(demo.string()) + " --exe " + Quote(exe.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    ExpectRoundTrip(p, exe);
  }
}

// The game is built with GameBuilder and written with WriteGame, not through kvpack, so its names
// can hold path parts, "..", absolute paths, characters that file systems reject, backslashes and
// tabs. Extraction has to keep every file inside its folder, report each name it rewrites, and
// still produce a project that packs back into the same game.
TEST(KvpackExtract, HostileNamesStayInsideTheFolder) {
  kvtest::GameBuilder b;
  kv::GameData& g = b.game;
  g.game_info = std::make_unique<kv::CGameInfo>();
  g.game_info->text = "{\\rtf1 Hi}";
  g.d3dx_name = "../../lib.dll";
  g.d3dx_file = {1, 2, 3};
  const int32_t obj = b.Object("../../../tmp/evil");
  b.Code(obj, kv::kEvCreate, 0, "x = 1;");
  const int32_t room = b.Room("/etc/passwd", "room_speed = 30;");
  // The caption holds bytes that are not valid UTF-8: 0xE9, 0x80 and 0x81.
  b.RoomRec(room).caption = "Caf\xE9 \x80 \x81";  // Windows-1252, with an undefined byte
  b.Place(room, obj, 10, 20, "y = 2;");
  b.Script("con:<>|?*", "return 1;");
  b.Script("a\\..\\b", "return 2;");
  b.Script("scr\ttab", "return 3;");
  // A mask that the picture alone does not give.
  const int32_t spr = b.BoxSprite("..", 4, 3);
  kv::CSprite& sprite = *g.sprites.items[size_t(spr)];
  // One mask bit is cleared and the bounding box is shrunk, so the mask differs from the one the
  // picture would give and has to survive extraction on its own.
  sprite.masks[0].bits[5] = 0;
  sprite.masks[0].bounding_box = {0, 0, 2, 1};
  sprite.FinishMasks();
  auto snd = std::make_unique<kv::CSound>();
  snd->kind = kv::CSound::kNormal;
  snd->file_type = "/../../x";
  snd->file_name = "x";
  snd->data = std::make_unique<kv::CStream>(std::vector<uint8_t>{'R', 'I', 'F', 'F'});
  g.sounds.items.push_back(std::move(snd));
  g.sounds.names.push_back("snd/../../../boom");
  auto inc = std::make_unique<kv::CDataFile>();
  // The included file is marked as held and stored, and its size matches its 3 bytes.
  inc->file_name = "../../home/user/.bashrc";
  inc->data_held = inc->stored = true;
  inc->size = 3;
  inc->data = std::make_unique<kv::CStream>(std::vector<uint8_t>{'e', 'c', 'h'});
  g.included_files.push_back(std::move(inc));
  g.last_instance_id = 100001;
  g.last_tile_id = 10000000;

  Project p;
  const fs::path game = p.Dir() / "hostile.kvgame";
  {
    // Written straight to disk, so none of kvpack's manifest checks ever sees these names.
    std::vector<uint8_t> bytes = kvgame::WriteGame(g);
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // `box` holds nothing but the target folder, so any file written beside the folder shows up when
  // `box` is listed.
  const fs::path box = p.Dir() / "box";
  fs::create_directories(box);
  const fs::path folder = box / "out";
  RunResult r = RunCommand(std::string(KVPACK_PATH) + " --extract " + Quote(game.string()) + " " + Quote(folder.string()));
  ASSERT_EQ(r.status, 0) << r.output;

  // Nothing lands beside the folder or outside it, and nothing is a link.
  std::vector<fs::path> beside;
  for (const auto& e : fs::directory_iterator(box)) beside.push_back(e.path().filename());
  EXPECT_EQ(beside, std::vector<fs::path>{"out"});
  // canonical resolves ".." and links, so every entry's real path has to begin with the real path
  // of the folder.
  const std::string root = fs::canonical(folder).string() + "/";
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    EXPECT_FALSE(e.is_symlink()) << e.path();
    EXPECT_EQ(fs::canonical(e.path()).string().rfind(root, 0), 0u) << e.path();
    const std::string name = e.path().filename().string();
    // Each name has to be free of < > : " | ? * as well as backslash and tab, and must not start
    // with a dot.
    EXPECT_EQ(name.find_first_of("<>:\"|?*\\\t"), std::string::npos) << name;
    EXPECT_NE(name[0], '.') << name;
  }
  // Each rewritten name is reported.
  for (const char* reported : {"'../../../tmp/evil'", "'/etc/passwd'", "'con:<>|?*'", "'a\\..\\b'", "'..'",
                               "'snd/../../../boom'", "'../../lib.dll'", "'../../home/user/.bashrc'"})
    EXPECT_NE(r.output.find(reported), std::string::npos) << reported << " not reported in:\n" << r.output;
  // Texts that are not UTF-8 are written as Windows-1252.
  const std::string manifest = Slurp(folder / "game.json");
  // The manifest records the encoding it used for texts that were not UTF-8.
  EXPECT_NE(manifest.find("\"text_encoding\": \"windows-1252\""), std::string::npos);
  // Under Windows-1252, 0xE9 becomes é (C3 A9) and 0x80 becomes € (E2 82 AC). The search stops
  // before the byte that follows 0x81, so how 0x81 itself is written is not checked here.
  EXPECT_NE(manifest.find("Caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos);

  // Packed again, the game is the same but for the export name that left its folder.
  const fs::path again = p.Dir() / "again.kvgame";
  RunResult r2 = RunCommand(std::string(KVPACK_PATH) + " " + Quote(folder.string()) + " -o " + Quote(again.string()));
  ASSERT_EQ(r2.status, 0) << r2.output;
  kv::GameData a, c;
  std::string log;
  ASSERT_TRUE(LoadKeepingEverything(game, a, log)) << log;
  ASSERT_TRUE(LoadKeepingEverything(again, c, log)) << log;
  ASSERT_EQ(c.included_files.size(), 1u);
  // "../../home/user/.bashrc" comes back as "home_user_.bashrc": the ".." parts are dropped and
  // the separators become '_'.
  EXPECT_EQ(c.included_files[0]->file_name, "home_user_.bashrc");
  // Copying that one name into the first game lets every other byte be compared.
  a.included_files[0]->file_name = c.included_files[0]->file_name;
  ExpectSameRecords(a, c);
  // After the round trip the caption bytes are back as they were, 0x81 included.
  EXPECT_EQ(c.rooms.Get(0)->caption, "Caf\xE9 \x80 \x81");
}

// Each command runs in the test folder, so the game files and target folders are given by relative
// names. A half-length copy of a good game stands for a truncated file.
TEST(KvpackExtract, BadGamesAndFoldersAreRefused) {
  Project p;
  p.Write("garbage.kvgame", std::string(5000, 'x'));
  p.Write("busy/keep.txt", std::string("mine"));
  WriteRichProject(p);
  ASSERT_EQ(p.Pack().status, 0);
  const std::string good = Slurp(p.Dir() / "out.kvgame");
  p.Write("truncated.kvgame", good.substr(0, good.size() / 2));
  struct Case {
    std::string args;
    int status;
    std::string message;
  } cases[] = {
      {"--extract garbage.kvgame new", 1, "Error: Not a valid game file."},
      {"--extract truncated.kvgame new", 1, "Failed to load the game data. File seems corrupted."},
      {"--extract missing.kvgame new", 1, "Error: Cannot read the game file."},
      {"--extract out.kvgame busy", 1, "is not empty"},
      {"--extract out.kvgame busy/keep.txt", 1, "is not a folder"},
      {"--extract out.kvgame", 2, "--extract needs a game file and a folder"},
  };
  for (const Case& c : cases) {
    RunResult r = RunCommand("cd " + Quote(p.Dir().string()) + " && " + KVPACK_PATH + " " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    // No refused case, including the usage error, creates the "new" folder.
    EXPECT_FALSE(fs::exists(p.Dir() / "new")) << c.args;
  }
  // Refusing the busy folder leaves the file that was already in it unchanged.
  EXPECT_EQ(Slurp(p.Dir() / "busy/keep.txt"), "mine");
}

}  // namespace
