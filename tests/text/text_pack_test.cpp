// Fonts of a project folder rendered by kvpack: by family name from the installed fonts,
// or from a font file of the project; the game loads them as ready-made fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loader/game_loader.h"
#include "platform/font_rasterizer.h"
#include "resources/font.h"
#include "resources/game_data.h"

namespace {

namespace fs = std::filesystem;

// Builds a throwaway project folder under the system temp folder. It is removed when the object
// goes out of scope; passing an error code means a failed removal does not throw from the
// destructor.
class Project {
 public:
  Project() {
    std::random_device rd;
    // A random suffix keeps folders from separate runs apart.
    dir_ = fs::temp_directory_path() / ("kvtext_pack_" + std::to_string(rd()));
    fs::create_directories(dir_ / "project");
  }
  ~Project() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / "project" / name, std::ios::binary) << text;
  }
  void Copy(const std::string& from, const std::string& name) const {
    // Overwriting lets a case copy onto a name it used before.
    fs::copy_file(from, dir_ / "project" / name, fs::copy_options::overwrite_existing);
  }
  // Packs; on success loads the game. The packer's messages go to *log.
  bool PackAndLoad(kv::GameData& game, std::string* log) const {
    const fs::path out = dir_ / "out.kvgame", msg = dir_ / "log.txt";
    // The packer's standard output and errors both go to log.txt, so its messages can be read back
    // after it exits.
    const std::string cmd = std::string(KVPACK_PATH) + " '" + (dir_ / "project").string() + "' -o '" +
                            out.string() + "' >'" + msg.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(msg);
    // The log is read before the exit code is checked, so a failed pack still reports why.
    log->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (rc != 0) return false;
    std::vector<std::string> messages;
    // Loader messages are added to the packer's log, so one string carries both.
    const bool ok = kv::LoadGameFile(out.string(), game, messages);
    for (const auto& m : messages) *log += m + "\n";
    return ok;
  }

 private:
  fs::path dir_;
};

TEST(TextPack, FontsRenderedByFamilyAndFromFiles) {
  Project p;
  // The test needs DejaVu Sans Mono installed and stops at once if it cannot be found.
  const std::string mono = kv::platform::MatchFontFile("DejaVu Sans Mono", false, false, nullptr);
  ASSERT_FALSE(mono.empty());
  p.Copy(mono, "mono.ttf");
  // Four entries: a family only, a file only, a family with a file and an out-of-range span, and
  // one with neither.
  p.Write("game.json", R"({
    "fonts": [
      { "name": "fnt_title", "family": "Arial", "size": 16, "bold": true, "first": 32, "last": 127 },
      { "name": "fnt_file", "file": "mono.ttf", "size": 10 },
      { "name": "fnt_named_file", "family": "My Mono", "file": "mono.ttf", "italic": true, "first": -4, "last": 400 },
      { "name": "fnt_sprite", "sprite": -1 }
    ],
    "rooms": [ {} ]
  })");
  kv::GameData game;
  std::string log;
  ASSERT_TRUE(p.PackAndLoad(game, &log)) << log;
  ASSERT_EQ(game.fonts.Count(), 4u);

  const kv::CFont& title = *game.fonts.Get(0);
  EXPECT_EQ(title.name, "Arial");
  EXPECT_EQ(title.size, 16);
  EXPECT_TRUE(title.bold);
  // Rendered as the runner renders fonts that game code adds.
  kv::platform::RasterFontRequest r;
  r.family = "Arial";
  r.size = 16;
  r.bold = true;
  r.first = 32;
  r.last = 127;
  kv::platform::RasterFont expected;
  std::string error;
  // The same request is rendered in-process, and the packed font must match its bitmap and
  // per-glyph metrics for all 256 codes.
  ASSERT_TRUE(kv::platform::RasterizeFont(r, &expected, &error)) << error;
  EXPECT_EQ(title.bitmap_width, expected.bitmap_width);
  EXPECT_EQ(title.bitmap_height, expected.bitmap_height);
  EXPECT_EQ(title.bitmap, expected.bitmap);
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(title.glyph_shift[c], expected.glyphs[size_t(c)].shift) << c;
    EXPECT_EQ(title.glyph_x[c], expected.glyphs[size_t(c)].x) << c;
  }

  // From the file: the file's family name, the default range, monospaced.
  const kv::CFont& file = *game.fonts.Get(1);
  EXPECT_EQ(file.name, "DejaVu Sans Mono");
  EXPECT_EQ(file.first, 32);
  EXPECT_EQ(file.last, 128);
  EXPECT_GT(file.glyph_shift['i'], 0);
  // Equal advances for 'i' and 'W' show the file's monospaced face was used.
  EXPECT_EQ(file.glyph_shift['i'], file.glyph_shift['W']);
  EXPECT_FALSE(file.bitmap.empty());

  // A family given with a file keeps its name; the range is clamped to the 8-bit codes.
  const kv::CFont& named = *game.fonts.Get(2);
  EXPECT_EQ(named.name, "My Mono");
  EXPECT_TRUE(named.italic);
  EXPECT_EQ(named.first, 0);
  EXPECT_EQ(named.last, 255);

  // Neither family nor file: nothing to render.
  EXPECT_TRUE(game.fonts.Get(3)->bitmap.empty());
}

struct BadFont {
  const char* what;
  const char* json;
  const char* message;
};

TEST(TextPack, BadFontEntriesAreReported) {
  const BadFont cases[] = {
      {"missing file", R"({"file": "none.ttf"})", "fonts[0].file: cannot read font file 'none.ttf': no such file"},
      {"not a font", R"({"file": "game.json"})", "fonts[0].file: cannot render the font"},
      {"file outside the project", R"({"file": "../x.ttf"})", "lies outside the project folder"},
      {"file and image", R"({"file": "a.ttf", "image": "a.png"})", "fonts[0].file: a font is rendered from"},
  };
  for (const BadFont& c : cases) {
    // Each case gets a fresh folder, so files from one case never reach another.
    Project p;
    p.Write("game.json", std::string(R"({ "fonts": [ )") + c.json + R"( ], "rooms": [ {} ] })");
    kv::GameData game;
    std::string log;
    EXPECT_FALSE(p.PackAndLoad(game, &log)) << c.what;
    // A substring match is enough, so the rest of the message may vary.
    EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
  }
}

}  // namespace
