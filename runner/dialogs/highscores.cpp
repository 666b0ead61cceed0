// The high-score table: ten ranks of (name, score) in the user's registry under the game's
// id, each value scrambled into letters A to P; the table window with name entry; and the
// highscore_ functions and draw_highscore.
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "graphics/draw_primitives.h"
#include "graphics/text.h"
#include "platform/registry_store.h"
#include "resources/background.h"
#include "resources/game_data.h"
#include "runtime/input.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/function_table.h"

namespace kv {
namespace {

// Short aliases for the argument converters the handlers use.
constexpr auto I = arg::Whole;
constexpr auto I32 = arg::Int32;
using arg::Flag;

// Every handler has this signature; UNUSED_ARGS silences warnings for the parameters a handler
// ignores.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

// Settings of the table window, kept for the run and changed by the highscore_set_ functions;
// background is a background index, -1 for none.
struct Settings {
  int32_t background = -1;
  bool border = true;
  int32_t background_colour = 15793151, new_colour = 255, other_colour = 0;
  std::string font_name = "Times New Roman";
  int32_t font_size = 12;
  bool bold = false, italic = false;
  std::string caption = "Top Ten Players", nobody = "<nobody>", escape = "press <Escape> to close";
};
Settings& S() {
  static Settings s;
  return s;
}

int32_t GameId() { return Runtime().game ? Runtime().game->game_id : 0; }
// Each game id gets its own key, with one string value per rank, Rank1 to Rank10.
std::string Key() { return "\\Software\\Korvane\\Scores\\" + std::to_string(GameId()); }
std::string ValueName(int rank) { return "Rank" + std::to_string(rank); }

// The amount added to byte i of an entry: from its position and the game id.
uint8_t Scramble(size_t i) { return uint8_t((i * 37 + uint32_t(GameId()) * 11 + 101) & 0xFF); }

// Before scrambling, the bytes are 16 of score, least significant first, then the name. Each
// scrambled byte becomes two letters, high nibble first, so a name of n bytes gives 32 + 2n
// letters; a byte 0x2F becomes "CP".
std::string Encode(const std::string& name, int32_t score) {
  std::string bytes(16, '\0');
  const int64_t wide = score;  // sign-extended: the upper bytes are 0 for scores of 0 or more
  for (int i = 0; i < 16; ++i) bytes[size_t(i)] = char(i < 8 ? uint8_t(uint64_t(wide) >> (8 * i)) : (wide < 0 ? 0xFF : 0));
  bytes += name;
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The addition wraps modulo 256; Decode subtracts the same amount for the same byte position.
    const uint8_t b = uint8_t(uint8_t(bytes[i]) + Scramble(i));
    out += char('A' + (b >> 4));
    out += char('A' + (b & 15));
  }
  return out;
}

// False for a value that is not one of ours: odd, too short or with other letters.
bool Decode(const std::string& text, std::string* name, int32_t* score) {
  // 32 letters are the 16 score bytes with an empty name.
  if (text.size() % 2 != 0 || text.size() < 32) return false;
  std::string bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = text[i] - 'A', lo = text[i + 1] - 'A';
    if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return false;
    // Scramble is indexed by byte position, hence i / 2 for a letter pair.
    bytes += char(uint8_t((hi << 4 | lo) - Scramble(i / 2)));
  }
  uint32_t v = 0;
  // Only the first four bytes are read, least significant first: a score of 300 is stored as 0x2C,
  // 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[size_t(i)])) << (8 * i);
  *score = int32_t(v);
  *name = bytes.substr(16);
  return true;
}

struct Entry {
  std::string name;
  int32_t score = 0;
  bool stored = false;
};

// Ranks outside 1 to 10, missing or non-string values and undecodable text all read as the nobody
// name with score 0 and stored false.
Entry Read(int rank) {
  Entry e;
  e.name = S().nobody;
  if (rank < 1 || rank > 10) return e;
  platform::RegistryValue v;
  if (!platform::UserRegistry().Read(platform::RegistryRoot::kCurrentUser, Key(), ValueName(rank), v) ||
      v.kind != platform::RegistryValue::kString)
    return e;
  std::string name;
  int32_t score = 0;
  if (!Decode(v.text, &name, &score)) return e;  // a damaged value reads as an empty entry
  e.name = name;
  e.score = score;
  e.stored = true;
  return e;
}

std::vector<Entry> ReadAll() {
  std::vector<Entry> t;
  // Always ten entries, so callers index 0 to 9 freely.
  for (int rank = 1; rank <= 10; ++rank) t.push_back(Read(rank));
  return t;
}

// Writes the whole table in one transaction, so a failure never leaves it half-written.
void WriteAll(const std::vector<Entry>& t) {
  std::vector<std::pair<std::string, std::string>> values;
  // Every rank is rewritten, so unstored ones are then stored with the nobody name and 0.
  for (int rank = 1; rank <= 10; ++rank) {
    const Entry& e = t[size_t(rank - 1)];
    values.emplace_back(ValueName(rank), Encode(e.name, e.score));
  }
  platform::UserRegistry().WriteStrings(platform::RegistryRoot::kCurrentUser, Key(), values);
}

// The rank (0-based) a score reaches: before the first entry with a smaller score.
int RankFor(const std::vector<Entry>& t, int32_t score) {
  // The strict comparison puts a new score after equal ones: with 500, 300, 300 a new 300 gets
  // index 3. Empty ranks read as 0, so a score of 0 or less enters only above a smaller stored
  // score.
  for (int i = 0; i < 10; ++i)
    if (t[size_t(i)].score < score) return i;
  return -1;
}

void Insert(std::vector<Entry>& t, int at, const std::string& name, int32_t score) {
  t.insert(t.begin() + at, Entry{name, score, true});
  // Truncating to ten drops the old last entry.
  t.resize(10);
}

void Add(const std::string& name, int32_t score) {
  std::vector<Entry> t = ReadAll();
  const int at = RankFor(t, score);
  // -1 means the score beats no rank, and the table is left as it was.
  if (at < 0) return;
  Insert(t, at, name, score);
  WriteAll(t);
}

void Show(int32_t score) {
  std::vector<Entry> t = ReadAll();
  const int at = RankFor(t, score);
  if (at >= 0) {
    // The new row is stored with an empty name while the window is open and gets the typed name
    // after it closes.
    Insert(t, at, "", score);
    WriteAll(t);
  }
  dialogs::ScoreWindow w;
  for (const Entry& e : t) w.rows.emplace_back(e.name, e.score);
  w.new_rank = at;
  w.caption = S().caption;
  w.escape_text = S().escape;
  w.font_name = S().font_name;
  w.font_size = S().font_size;
  w.bold = S().bold;
  w.italic = S().italic;
  w.border = S().border;
  w.background_colour = S().background_colour;
  w.new_colour = S().new_colour;
  w.other_colour = S().other_colour;
  // With no game, or a background index that names nothing, the window has no picture.
  const CBackground* bg = Runtime().game ? Runtime().game->backgrounds.Get(S().background) : nullptr;
  w.background = bg ? &bg->image : nullptr;
  const std::string typed = dialogs::ShowScores(w);
  if (at >= 0) {
    t[size_t(at)].name = typed;
    WriteAll(t);
  }
  // Input is cleared once the window closes, also when no rank was reached.
  ClearAllInput();
}

}  // namespace

namespace dialogs {
int32_t HighscoreBackgroundColour() { return S().background_colour; }
int32_t HighscoreFontSize() { return S().font_size; }
}  // namespace dialogs

KV_REGISTRATION void RegisterHighscoreFunctions() {
  AddFunction("highscore_show", HANDLER { UNUSED_ARGS; Show(I32(a[0])); }, 1);
  // Arguments are score, background, border, new-entry colour, other colour, font name and font
  // size; the settings stay changed for later shows.
  AddFunction("highscore_show_ext", HANDLER {
    UNUSED_ARGS;
    S().background = I32(a[1]);
    S().border = Flag(a[2]);
    S().new_colour = I32(a[3]);
    S().other_colour = I32(a[4]);
    S().font_name = a[5].String();
    S().font_size = I32(a[6]);
    Show(I32(a[0]));
  }, 7);
  AddFunction("highscore_set_background", HANDLER { UNUSED_ARGS; S().background = I32(a[0]); }, 1);
  AddFunction("highscore_set_border", HANDLER { UNUSED_ARGS; S().border = Flag(a[0]); }, 1);
  AddFunction("highscore_set_font", HANDLER {
    UNUSED_ARGS;
    S().font_name = a[0].String();
    S().font_size = I32(a[1]);
    switch (I(a[2])) {
      // Style 0 is plain, 1 bold, 2 italic and 3 both; any other value keeps the current style.
      case 0: S().bold = S().italic = false; break;
      case 1: S().bold = true, S().italic = false; break;
      case 2: S().bold = false, S().italic = true; break;
      case 3: S().bold = S().italic = true; break;
      default: break;
    }
  }, 3);
  AddFunction("highscore_set_colors", HANDLER {
    UNUSED_ARGS;
    S().background_colour = I32(a[0]);
    S().new_colour = I32(a[1]);
    S().other_colour = I32(a[2]);
  }, 3);
  AddFunction("highscore_set_strings", HANDLER {
    UNUSED_ARGS;
    S().caption = a[0].String();
    S().nobody = a[1].String();
    S().escape = a[2].String();
  }, 3);
  // Every rank is stored with the nobody name and score 0.
  AddFunction("highscore_clear", HANDLER {
    UNUSED_ARGS;
    WriteAll(std::vector<Entry>(10, Entry{S().nobody, 0, true}));
  }, 0);
  AddFunction("highscore_add", HANDLER { UNUSED_ARGS; Add(a[0].String(), I32(a[1])); }, 2);
  AddFunction("highscore_add_current", HANDLER {
    UNUSED_ARGS;
    const int32_t score = Runtime().score;
    if (score > Read(10).score) {
      // The name is asked only when the current score beats the tenth rank; the \r splits the
      // message into two lines.
      const std::string name = dialogs::Input("You reached a place in the highscore table.\rPlease provide your name.", "player");
      Add(name, score);
    }
    ClearAllInput();
  }, 0);
  // Clamping to -1..11 keeps huge values from overflowing int while still sending out-of-range
  // ranks to Read's nobody entry.
  AddFunction("highscore_value", HANDLER { UNUSED_ARGS; r.SetReal(Read(int(std::clamp<int64_t>(I(a[0]), -1, 11))).score); }, 1);
  AddFunction("highscore_name", HANDLER { UNUSED_ARGS; r.SetString(Read(int(std::clamp<int64_t>(I(a[0]), -1, 11))).name); }, 1);
  // The arguments are two corners: the width is x2 - x1 and the row step a tenth of y2 - y1, both
  // rounded, so for y from 100 to 300 the rows are 20 apart.
  AddFunction("draw_highscore", HANDLER {
    UNUSED_ARGS;
    const double x = double(I(a[0])), y0 = double(I(a[1]));
    const double w = double(RoundHalfEven(a[2].Real() - a[0].Real()));
    const double step = double(RoundHalfEven((a[3].Real() - a[1].Real()) / 10));
    for (int i = 1; i <= 10; ++i) {
      const Entry e = Read(i);
      const double y = y0 + (i - 1) * step;
      DrawText(x, y, e.name, -1, -1, DrawColour(), DrawAlpha());
      const std::string score = std::to_string(e.score);
      // Scores are right-aligned at x + w by subtracting their width in the current font.
      DrawText(x + w - StringWidth(CurrentFont(), score), y, score, -1, -1, DrawColour(), DrawAlpha());
    }
  }, 4);
}

}  // namespace kv
