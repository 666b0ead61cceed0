// Resources made, changed and deleted by game code while it runs: each game prints what
// the functions answered, and what the running game then does with the resources.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game_builder.h"
#include "base/bitmap.h"
#include "platform/image_files.h"

namespace {

using kvtest::GameBuilder;

enum { kCreate = 0, kStep = 3, kDraw = 8 };

// A folder of files for a game; the game runs there and may read and write them.
struct GameFolder {
  GameFolder() {
    char tmpl[] = "/tmp/kvresXXXXXX";
    dir = mkdtemp(tmpl);
  }
  // Removes the folder and all the game wrote there, also when an ASSERT ends the test early.
  ~GameFolder() { std::filesystem::remove_all(dir); }
  // Writes the game into the folder, runs the KVRUN_PATH runner there headless for at most `steps`
  // steps with DISPLAY removed from its environment, and reads its standard output and error back
  // from the files they were sent to. Each call overwrites game.kvgame, out.txt and err.txt.
  kvtest::RunResult Run(const kv::GameData& game, int steps) {
    kv::CStream(kvgame::WriteGame(game)).SaveToFile(dir + "/game.kvgame");
    const std::string cmd = "cd " + dir + " && env -u DISPLAY " KVRUN_PATH " --headless --steps " +
                            std::to_string(steps) + " game.kvgame >out.txt 2>err.txt";
    const int rc = std::system(cmd.c_str());
    kvtest::RunResult r;
    // The exit code when the runner exited normally; -1 when it ended any other way, such as by a
    // signal.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = kvtest::Slurp(dir + "/out.txt");
    r.err = kvtest::Slurp(dir + "/err.txt");
    return r;
  }
  std::string dir;
};

// One instance that runs `code` at creation.
kv::GameData CodeGame(const std::string& code, GameBuilder b = GameBuilder()) {
  // b comes by value so a caller can hand in a builder that already holds scripts or other
  // resources; the object with the code is placed once at (0, 0).
  int32_t o = b.Object("obj_main");
  b.Code(o, kCreate, 0, code);
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  return std::move(b.game);
}

// A GIF of three 4 x 2 frames: red, then green drawn over the left half only (kept), then
// blue after a frame that asks to be disposed.
void WriteGif(const std::string& path) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  ASSERT_NE(g, nullptr);
  // Palette indices: 0 red, 1 green, 2 blue; index 3 is black.
  GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(g, true);
  // A 4 x 2 screen whose background colour is palette index 0.
  ASSERT_EQ(EGifPutScreenDesc(g, 4, 2, 2, 0, map), GIF_OK);
  // Each frame is a graphics control extension with the disposal mode, then an image descriptor w
  // pixels wide at column `left`, then its two rows filled with one palette index.
  auto frame = [&](int left, int w, GifPixelType index, int disposal) {
    // Fields in order: disposal mode, no user input, zero delay, no transparent colour.
    GraphicsControlBlock gcb{disposal, false, 0, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    EGifPutImageDesc(g, left, 0, w, 2, false, nullptr);
    std::vector<GifPixelType> row(size_t(w), index);
    for (int y = 0; y < 2; ++y) EGifPutLine(g, row.data(), w);
  };
  // Frame 0 stays (DISPOSE_DO_NOT), so frame 1 paints green over its left half; frame 1 asks to be
  // cleared to the background before frame 2 draws blue on the right.
  frame(0, 4, 0, DISPOSE_DO_NOT);
  frame(0, 2, 1, DISPOSE_BACKGROUND);
  frame(2, 2, 2, DISPOSE_BACKGROUND);
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
}

TEST(ResourceFunctions, SpritesFromFilesAreSplitPreparedAndSaved) {
  GameFolder f;
  // Three 32-pixel bands across: red at x 0 to 31, green to 63, blue to 95.
  kv::TBitmap32 strip(96, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 96; ++x) strip.SetPixel(x, y, x < 32 ? 0xFFFF0000u : x < 64 ? 0xFF00FF00u : 0xFF0000FFu);
  strip.SetPixel(0, 31, 0xFF000000u);  // the bottom-left colour is what removeback takes away
  ASSERT_TRUE(kv::SavePng(strip, f.dir + "/strip.png"));
  WriteGif(f.dir + "/anim.gif");
  const std::string code =
      "a = sprite_add('strip.png', 3, false, false, 4, 5);\n"
      "show_debug_message(string(a) + ': ' + string(sprite_get_number(a)) + ' ' + string(sprite_get_width(a)) + 'x' + string(sprite_get_height(a)) + ' ' + string(sprite_get_xoffset(a)) + ',' + string(sprite_get_yoffset(a)) + ' ' + sprite_get_name(a));\n"
      "show_debug_message(string(sprite_add('missing.png', 1, 0, 0, 0, 0)));\n"
      "b = sprite_add('strip.png', 5, false, false, 0, 0);\n"
      "c = sprite_add('strip.png', 0, true, false, 0, 0);\n"
      "show_debug_message(string(b) + ' ' + string(sprite_get_width(b)) + ' ' + string(c) + ' ' + string(sprite_get_width(c)) + ' ' + string(sprite_get_bbox_left(c)));\n"
      "g = sprite_add('anim.gif', 1, false, false, 0, 0);\n"
      "show_debug_message('gif ' + string(sprite_get_number(g)) + ' ' + string(sprite_get_width(g)));\n"
      "sprite_save(g, 1, 'frame1.png'); sprite_save(g, 2, 'frame2.png'); sprite_save(a, 0, 'first.jpg'); sprite_save(a, 7, 'none.png');\n"
      "sprite_save_strip(a, 'strip_out.bmp');\n"
      "sprite_merge(a, c);\n"
      "show_debug_message('merged ' + string(sprite_get_number(a)) + ' ' + string(sprite_get_width(a)));\n"
      "d = sprite_duplicate(a); sprite_delete(a);\n"
      "show_debug_message(string(sprite_exists(a)) + sprite_get_name(a) + string(sprite_get_width(a)) + ' ' + string(d) + ' ' + string(sprite_get_number(d)));\n"
      "e = sprite_add('strip.png', 1, 0, 0, 0, 0);\n"
      "show_debug_message(string(e));\n"
      "sprite_assign(40, d); sprite_delete(77); sprite_merge(d, 77);\n"
      "sprite_set_offset(d, 9, 8); sprite_collision_mask(d, false, 2, 1, 2, 3, 4, 1, 0);\n"
      "show_debug_message(string(sprite_get_xoffset(d)) + ' ' + string(sprite_get_bbox_left(d)) + string(sprite_get_bbox_top(d)) + string(sprite_get_bbox_right(d)) + string(sprite_get_bbox_bottom(d)));\n"
      "game_end();";
  // Five steps is only a cap: game_end at the end of the creation code ends the run before that.
  kvtest::RunResult r = f.Run(CodeGame(code), 5);
  ASSERT_EQ(r.status, 0) << r.err;
  // Traced: a gets id 0 with 3 frames of 96 / 3 = 32; the missing file yields -1 without using an
  // id, so b is 1 and c is 2, c taking the whole 96-wide strip as one frame since 0 frames were
  // asked; the GIF keeps its own 3 frames whatever number was asked, and as id 3 leaves d id 4 and
  // e id 5, the id of deleted a not being reused; merging c's one frame makes a 4 frames, still 32
  // wide.
  EXPECT_EQ(r.out,
            "0: 3 32x32 4,5 __newsprite0\n"
            "-1\n"
            "1 19 2 96 0\n"  // 96 / 5 = 19
            "gif 3 4\n"
            "merged 4 32\n"
            "0<undefined>-1 4 4\n"
            "5\n"
            "9 1234\n");
  // Failing calls write to standard error and the game carries on, which is why the exit status
  // above is still 0.
  EXPECT_NE(r.err.find("Error assigning a sprite."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Trying to delete non-existing sprite."), std::string::npos);
  EXPECT_NE(r.err.find("Trying to merge from non-existing sprite."), std::string::npos);
  kv::TBitmap32 fr1, fr2, first;
  ASSERT_TRUE(kv::LoadImageFile(f.dir + "/frame1.png", &fr1));
  ASSERT_TRUE(kv::LoadImageFile(f.dir + "/frame2.png", &fr2));
  // Frame 1: green over the kept red frame. Frame 2: the canvas colour where frame 1 was
  // disposed of, blue on the right.
  EXPECT_EQ(fr1.Pixel(0, 0) & 0xFFFFFFu, 0x00FF00u);
  EXPECT_EQ(fr1.Pixel(3, 0) & 0xFFFFFFu, 0xFF0000u);
  EXPECT_EQ(fr2.Pixel(0, 0) & 0xFFFFFFu, 0x408000u);
  EXPECT_EQ(fr2.Pixel(3, 1) & 0xFFFFFFu, 0x0000FFu);
  // A name that does not end in .png gets a BMP file whatever it is called.
  const std::vector<uint8_t> jpg = [&] {
    std::ifstream in(f.dir + "/first.jpg", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  // At least the two signature bytes must be there before they are compared.
  ASSERT_GE(jpg.size(), 2u);
  EXPECT_EQ(jpg[0], 'B');
  EXPECT_EQ(jpg[1], 'M');
  // a has three frames at this point, so saving frame 7 writes nothing.
  EXPECT_FALSE(std::filesystem::exists(f.dir + "/none.png"));
  kv::TBitmap32 saved_strip;
  // The lambda's buffer is static so the pointer it returns still points at the bytes while
  // DecodeImage reads them; decoding as PNG succeeds only if the file with the .bmp name holds PNG
  // data.
  ASSERT_TRUE(kv::DecodeImage(kv::ImageFileKind::Png, [&] {
    static std::vector<uint8_t> b;
    std::ifstream in(f.dir + "/strip_out.bmp", std::ios::binary);
    b.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return b.data();
  }(), std::filesystem::file_size(f.dir + "/strip_out.bmp"), &saved_strip)) << "a strip is PNG whatever its name";
  // All three 32-pixel frames of a, side by side.
  EXPECT_EQ(saved_strip.Width(), 96);
}

TEST(ResourceFunctions, BackgroundsFromColoursGradientsAndFiles) {
  GameFolder f;
  const std::string code =
      "b = background_create_color(3, 2, c_red);\n"
      "g = background_create_gradient(2, 1, c_black, c_white, 0);\n"
      "v = background_create_gradient(1, 4, c_black, c_white, 1);\n"
      "background_save(b, 'red.png'); background_save(g, 'gradient.png'); background_save(v, 'vertical.png');\n"
      "show_debug_message(string(b) + string(g) + ' ' + string(background_get_width(b)) + 'x' + string(background_get_height(b)) + ' ' + background_get_name(g));\n"
      "show_debug_message(string(background_add('missing.png', 0, 0)) + ' ' + string(background_add('red.png', 0, 0)));\n"
      "d = background_duplicate(b); background_delete(b);\n"
      "show_debug_message(string(background_exists(b)) + ' ' + string(background_get_width(b)) + ' ' + string(d));\n"
      "background_assign(99, d); background_save(d, '');\n"
      "game_end();";
  kvtest::RunResult r = f.Run(CodeGame(code), 5);
  ASSERT_EQ(r.status, 0) << r.err;
  // b and g get ids 0 and 1 and v gets 2; the missing file gives -1 and uses no id, so the added
  // copy of red.png is 3 and the duplicate 4; after its deletion b reports 0 for existing and -1
  // for width.
  EXPECT_EQ(r.out, "01 3x2 __newbackground1\n-1 3\n0 -1 4\n");
  EXPECT_NE(r.err.find("Error assigning a background."), std::string::npos);
  EXPECT_NE(r.err.find("Trying to save background bitmap to empty image file name."), std::string::npos);
  kv::TBitmap32 red, gradient, vertical;
  ASSERT_TRUE(kv::LoadImageFile(f.dir + "/red.png", &red));
  ASSERT_TRUE(kv::LoadImageFile(f.dir + "/gradient.png", &gradient));
  ASSERT_TRUE(kv::LoadImageFile(f.dir + "/vertical.png", &vertical));
  // Read in 0xAARRGGBB order, so c_red shows as 0xFFFF0000 with full alpha.
  EXPECT_EQ(red.Pixel(2, 1), 0xFFFF0000u);
  // Kind 0 with a width of 2: column 0 is the first colour, column 1 the mix at one half.
  EXPECT_EQ(gradient.Pixel(0, 0) & 0xFFFFFFu, 0x000000u);
  EXPECT_EQ(gradient.Pixel(1, 0) & 0xFFFFFFu, 0x808080u);
  // Kind 1 runs down the 4 rows: row 3 is three quarters of the way to white, 255 * 3 / 4 = 191 =
  // 0xBF.
  EXPECT_EQ(vertical.Pixel(0, 3) & 0xFFFFFFu, 0xBFBFBFu);
}

TEST(ResourceFunctions, ObjectsGainEventsAndParentsWhileTheGameRuns) {
  GameBuilder b;
  int32_t base = b.Object("obj_base");
  int32_t child = b.Object("obj_child", base);
  b.Code(child, kCreate, 0, "");
  // With obj_base, obj_child and obj_main made first, the object added while running is the
  // fourth, __newobject3 in the output.
  int32_t o = b.Object("obj_main");
  b.Code(o, kCreate, 0,
         "object_event_add(obj_base, ev_step, ev_step_normal, 'show_debug_message(object_get_name(object_index) + \" steps\");');\n"
         "instance_create(0, 0, obj_child);\n"
         "show_debug_message(string(object_is_ancestor(obj_child, obj_base)) + string(object_is_ancestor(obj_base, obj_child)) + string(object_is_ancestor(99, 0)));\n"
         "object_set_parent(obj_base, obj_child); object_set_parent(obj_base, obj_base); object_set_parent(obj_base, 99);\n"
         "object_set_parent(obj_child, -1);\n"
         "show_debug_message(string(object_get_parent(obj_child)) + string(object_is_ancestor(obj_child, obj_base)));\n"
         "n = object_add(); object_set_depth(n, 7); object_set_visible(n, false);\n"
         "show_debug_message(object_get_name(n) + ' ' + string(object_get_depth(n)) + string(object_get_visible(n)) + string(object_get_sprite(n)) + string(object_get_depth(99)));\n"
         "object_event_add(n, ev_create, 0, 'show_debug_message(\"made \" + string(depth));');\n"
         "instance_create(0, 0, n);\n"
         "object_set_parent(obj_child, obj_base);\n");
  b.Code(o, kStep, 0,
         "t += 1; if (t == 2) { object_event_clear(obj_base, ev_step, ev_step_normal); object_delete(n); object_delete(n); }\n"
         "if (t == 3) { show_debug_message(string(object_exists(n)) + ' ' + string(instance_number(n))); game_end(); }");
  // Gives t its start value for the step counter below.
  b.Code(o, kCreate, 0, "t = 0;");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  GameFolder f;
  // Ten steps is a cap; game_end runs in step 3.
  kvtest::RunResult res = f.Run(b.game, 10);
  ASSERT_EQ(res.status, 0) << res.err;
  // Traced: the child descends from the base but not the reverse, and 99 is no object, giving 1,
  // 0, -1; after its parent is set to -1 the child reports parent -1 and no ancestry; the new
  // object reports depth 7, not visible, sprite -1, and object 99 depth -1.
  EXPECT_EQ(res.out,
            "10-1\n"
            "-10\n"
            "__newobject3 70-1-1\n"
            "made 7\n"
            // Steps 1 and 2: the new step event runs for the child through its parent; the
            // child's objects come before obj_main's in step order, so it still runs in the
            // step that clears the event.
            "obj_child steps\n"
            "obj_child steps\n"
            "0 1\n");
  // The first two object_set_parent calls in the creation code would make cycles; the third names
  // object 99.
  EXPECT_NE(res.err.find("Creating a cycle in the parent relation."), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("Setting a non-existing parent."), std::string::npos);
  // From the second object_delete(n) in step 2; the instance made of n is still counted
  // afterwards, as the last output line shows (0 1).
  EXPECT_NE(res.err.find("Trying to delete non-existing object."), std::string::npos);
}

TEST(ResourceFunctions, ScriptsTimeLinesAndRooms) {
  GameBuilder b;
  b.Script("scr_sum", "return argument0 + argument1 * 10 + argument2 * 100;");
  b.Script("scr_fail", "return undefined_thing + 1;");
  int32_t o = b.Object("obj_main");
  b.Code(o, kCreate, 0,
         "show_debug_message(string(script_execute(scr_sum, 1, 2, 3)) + ' ' + script_get_name(scr_sum) + ' ' + string(script_exists(5)) + script_get_text(5));\n"
         "script_execute(scr_fail); script_execute(17);\n"
         "tl = timeline_add();\n"
         "timeline_moment_add(tl, 3, 'show_debug_message(\"moment 3\");');\n"
         "timeline_moment_add(tl, 1, 'show_debug_message(\"moment 1\");');\n"
         "timeline_moment_add(tl, 3, 'show_debug_message(\"moment 3 again\");');\n"
         "timeline_moment_add(tl, 2, 'show_debug_message(\"moment 2\");'); timeline_moment_clear(tl, 2);\n"
         "timeline_index = tl; timeline_position = 0; timeline_running = true;\n"
         "r = room_add(); d = room_duplicate(room);\n"
         "show_debug_message(room_get_name(r) + ' ' + room_get_name(d) + ' ' + string(room_exists(99)));\n"
         "i1 = room_instance_add(r, 10.5, 20, obj_main); i2 = room_instance_add(r, 0, 0, obj_main);\n"
         "show_debug_message(string(i2 - i1) + ' ' + string(room_instance_add(99, 0, 0, 0)));\n"
         "show_debug_message(string(room_tile_add(r, 99, 0, 0, 1, 1, 0, 0, 0)) + ' ' + string(room_tile_add(99, 99, 0, 0, 1, 1, 0, 0, 0)));\n"
         "room_set_caption(d, 'copy'); room_set_width(d, 200); room_set_background(d, 8, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1);\n"
         "room_assign(50, r);\n");
  // Once timeline_position reaches 5, every moment added above, all at 3 or less, has had its
  // turn; the output shows moment 2 cleared and both actions of moment 3 in the order they were
  // added.
  b.Code(o, kStep, 0, "if (timeline_position >= 5) game_end();");
  int32_t r = b.Room("rm_main");
  b.Place(r, o, 0, 0);
  GameFolder f;
  kvtest::RunResult res = f.Run(b.game, 10);
  ASSERT_EQ(res.status, 0) << res.err;
  // Traced: 1 + 2 * 10 + 3 * 100 = 321; script 5 does not exist, so 0 and an empty text; rm_main
  // holds the first room id, so the new room and the copy are __newroom1 and __newroom2; two
  // instances added in a row differ by 1 in id, and room 99 gives -1, as do a tile with background
  // 99 and a tile in room 99.
  EXPECT_EQ(res.out,
            "321 scr_sum 0\n"
            "__newroom1 __newroom2 0\n"
            "1 -1\n"
            "-1 -1\n"
            "moment 1\n"
            "moment 3\n"
            "moment 3 again\n");
  EXPECT_NE(res.err.find("Trying to execute non-existing script."), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("Background does not exist."), std::string::npos);
  EXPECT_NE(res.err.find("Error assigning a room."), std::string::npos);
  // The failing script's error names the variable it could not read.
  EXPECT_NE(res.err.find("undefined_thing"), std::string::npos);
}

TEST(ResourceFunctions, SoundsAddedReplacedAndDeleted) {
  GameFolder f;
  // A short WAV file written here: 0.1 s of silence.
  {
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0,
                                'd', 'a', 't', 'a', 0x88, 0x13, 0, 0};
    wav.resize(wav.size() + 0x1388, 0);
    // Written in binary mode so the bytes reach the file unchanged.
    std::ofstream(f.dir + "/blip.wav", std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  }
  const std::string code =
      "s = sound_add('blip.wav', 0, true);\n"
      "show_debug_message(string(s) + ' ' + sound_get_name(s) + ' ' + string(sound_get_kind(s)) + string(sound_get_preload(s)) + ' ' + string(sound_add('nothing.wav', 0, 0)));\n"
      "sound_play(s); sound_discard(s); sound_restore(s); sound_play(s);\n"
      "show_debug_message(string(sound_replace(s, 'blip.wav', 3, false)) + ' ' + string(sound_get_kind(s)) + string(sound_get_preload(s)));\n"
      "show_debug_message(string(sound_delete(s)) + ' ' + string(sound_exists(s)) + ' ' + sound_get_name(s) + ' ' + string(sound_get_kind(s)) + ' ' + string(sound_isplaying(s)));\n"
      "sound_delete(s); sound_replace(s, 'blip.wav', 0, 0);\n"
      "show_debug_message(string(sound_add('blip.wav', 1, 0)));\n"
      "game_end();";
  kvtest::RunResult r = f.Run(CodeGame(code), 5);
  ASSERT_EQ(r.status, 0) << r.err;
  // Traced: the first sound is id 0, kind 0, preloaded, and the missing file gives -1; the
  // replacement reports success with kind 3 and no preload; deletion reports 1, after which the id
  // answers 0, <undefined>, -1 and 0; the next sound_add gives 1, not reusing the deleted id.
  EXPECT_EQ(r.out, "0 __newsound0 01 -1\n1 30\n1 0 <undefined> -1 0\n1\n");
  EXPECT_NE(r.err.find("Trying to delete non-existing sound."), std::string::npos) << r.err;
  // The second sound_delete and the sound_replace after it are what produce these errors.
  EXPECT_NE(r.err.find("Trying to replace non-existing sound."), std::string::npos);
}

}  // namespace
