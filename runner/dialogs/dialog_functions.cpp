// The message and query functions: the message window with its look, the pop-up menus,
// the standard dialogs and the game information. Each clears the keyboard and mouse state
// afterwards, so that the key or click that closed the window does not act in the game.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/bitmap.h"
#include "base/stream.h"
#include "dialogs/dialogs.h"
#include "platform/path_service.h"
#include "resources/background.h"
#include "resources/game_data.h"
#include "resources/game_info.h"
#include "resources/sprite.h"
#include "runtime/input.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

using namespace dialogs;
// Short aliases for the argument converters used throughout the handlers.
constexpr auto I = arg::Whole;
constexpr auto I32 = arg::Int32;
using arg::Flag;

// Every built-in takes the same signature, and r carries the return value.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
// Marks all handler parameters as used, so handlers that ignore some compile quietly.
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

// "#" starts a new line unless a backslash stands before it; then the backslash goes.
std::string HashLines(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '#') {
      // A backslash already copied is overwritten by '#'. For example, "a\#b" gives "a#b" while
      // "a#b" gives "a", CR, "b". The empty check guards a leading "#".
      if (!out.empty() && i > 0 && s[i - 1] == '\\') out.back() = '#';
      else out += '\r';
    } else {
      out += s[i];
    }
  }
  return out;
}

// The text of a message argument: strings as they are, whole reals as integers, other
// reals with two decimals (exponent form beyond ten digits).
std::string MessageText(const RValue& v) {
  if (v.IsString()) return HashLines(v.String());
  const double x = v.Real();
  char buf[64];
  // Whole finite values below 1e18 print as integers, e.g. 3 gives "3".
  if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 1e18) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(RoundHalfEven(x)));
  } else if (std::fabs(x) >= 1e10 || !std::isfinite(x)) {
    std::snprintf(buf, sizeof buf, "%.9E", x);
  } else {
    // Other values print with two decimals, e.g. 2.5 gives "2.50".
    std::snprintf(buf, sizeof buf, "%.2f", x);
  }
  return HashLines(buf);
}

void Done() { ClearAllInput(); }

// An integer typed in: an optional sign and decimal digits, or "$" and hexadecimal digits.
bool ParseTypedInteger(const std::string& t, int64_t* out) {
  // Only blanks are trimmed from both ends, so " 42 " parses as 42 but a tab fails.
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  size_t end = t.size();
  while (end > i && t[end - 1] == ' ') --end;
  std::string s = t.substr(i, end - i);
  if (s.empty()) return false;
  bool neg = false;
  size_t p = 0;
  if (s[0] == '+' || s[0] == '-') neg = s[0] == '-', p = 1;
  int base = 10;
  if (p < s.size() && s[p] == '$') base = 16, ++p;
  // A bare sign or "$" fails, as do more than 16 digits.
  if (p >= s.size() || s.size() - p > 16) return false;
  int64_t v = 0;
  for (; p < s.size(); ++p) {
    const char c = s[p];
    // Any character outside the base ends the parse with failure, e.g. "-$1F" gives -31 but "12a"
    // fails.
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * base + d;
  }
  *out = neg ? -v : v;
  return true;
}

// a[0] to a[3] are name, size, colour and style. An empty name or a negative size or colour keeps
// the current setting, and a style outside 0 to 3 keeps bold and italic as they are.
void SetFont(MessageLook::Font& f, RValue* a) {
  const std::string name = a[0].String();
  if (!name.empty()) f.name = name;
  if (I(a[1]) >= 0) f.size = I32(a[1]);
  if (I(a[2]) >= 0) f.colour = I32(a[2]);
  switch (I(a[3])) {
    case 0: f.bold = f.italic = false; break;
    case 1: f.bold = true, f.italic = false; break;
    case 2: f.bold = false, f.italic = true; break;
    case 3: f.bold = f.italic = true; break;
    default: break;
  }
}

}  // namespace

// The number after each handler matches the count of arguments it reads.
KV_REGISTRATION void RegisterDialogFunctions() {
  AddFunction("show_message", HANDLER {
    UNUSED_ARGS;
    Ask(MessageText(a[0]), "", "OK", "");
    Done();
  }, 1);
  // Yields 1 only when Ask reports 1, otherwise 0.
  AddFunction("show_question", HANDLER {
    UNUSED_ARGS;
    r.SetReal(Ask(MessageText(a[0]), "Yes", "", "No") == 1 ? 1 : 0);
    Done();
  }, 1);
  AddFunction("show_message_ext", HANDLER {
    UNUSED_ARGS;
    auto cap = [](const RValue& v) { return v.IsString() ? v.String() : std::string(); };
    r.SetReal(Ask(MessageText(a[0]), cap(a[1]), cap(a[2]), cap(a[3])));
    Done();
  }, 4);
  AddFunction("show_error", HANDLER {
    UNUSED_ARGS;
    ReportRuntimeError(a[0].String(), Flag(a[1]));
  }, 2);
  AddFunction("show_info", HANDLER {
    UNUSED_ARGS;
    ShowGameInformation();
    Done();
  }, 0);
  // On a missing game or unreadable file, r stays untouched. Otherwise, game information is
  // created if absent and its text is replaced by the file's raw bytes.
  AddFunction("load_info", HANDLER {
    UNUSED_ARGS;
    GameData* g = Runtime().game;
    CStream f;
    if (!g || !f.LoadFromFile(platform::ResolvePath(a[0].String()))) return;
    if (!g->game_info) g->game_info = std::make_unique<CGameInfo>();
    g->game_info->text.assign(reinterpret_cast<const char*>(f.Data()), f.Size());
    r.SetReal(1);
  }, 1);
  AddFunction("get_integer", HANDLER {
    UNUSED_ARGS;
    const int64_t def = I(a[1]);
    int64_t v = def;
    if (!ParseTypedInteger(Input(HashLines(a[0].String()), std::to_string(def)), &v)) v = def;
    r.SetReal(double(v));
    Done();
  }, 2);
  AddFunction("get_string", HANDLER {
    UNUSED_ARGS;
    r.SetString(Input(HashLines(a[0].String()), a[1].String()));
    Done();
  }, 2);
  static constexpr auto menu = [](RValue& r, const std::string& list, const RValue& def, bool at_mouse, int32_t x, int32_t y) {
    std::vector<std::string> items;
    size_t start = 0;
    for (;;) {
      const size_t bar = list.find('|', start);
      // Splits on every '|', so "a||b" gives three items with an empty middle one, and a list
      // without bars gives one item.
      items.push_back(list.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    const int32_t chosen = Menu(items, at_mouse, x, y);
    // A negative choice, e.g. a dismissed menu, returns the caller's default value unchanged.
    if (chosen >= 0) r.SetReal(chosen);
    else r = def;
    Done();
  };
  AddFunction("show_menu", HANDLER { UNUSED_ARGS; menu(r, a[0].String(), a[1], true, 0, 0); }, 2);
  AddFunction("show_menu_pos", HANDLER { UNUSED_ARGS; menu(r, a[2].String(), a[3], false, I32(a[0]), I32(a[1])); }, 4);
  AddFunction("get_color", HANDLER {
    UNUSED_ARGS;
    r.SetReal(ChooseColour(I32(a[0])));
    Done();
  }, 1);
  AddFunction("get_open_filename", HANDLER {
    UNUSED_ARGS;
    r.SetString(ChooseFile(FileKind::kOpen, a[0].String(), a[1].String(), ""));
    Done();
  }, 2);
  AddFunction("get_save_filename", HANDLER {
    UNUSED_ARGS;
    r.SetString(ChooseFile(FileKind::kSave, a[0].String(), a[1].String(), ""));
    Done();
  }, 2);
  AddFunction("get_directory", HANDLER {
    UNUSED_ARGS;
    r.SetString(ChooseFile(FileKind::kFolder, "", a[0].String(), ""));
    Done();
  }, 1);
  // The arguments are reversed relative to get_directory: a[1] is the starting folder and a[0]
  // goes into ChooseFile's last slot.
  AddFunction("get_directory_alt", HANDLER {
    UNUSED_ARGS;
    r.SetString(ChooseFile(FileKind::kFolder, "", a[1].String(), a[0].String()));
    Done();
  }, 2);

  // ---- the look of the message window ----
  AddFunction("message_background", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    const CBackground* b = g ? g->backgrounds.Get(I(a[0])) : nullptr;
    if (!b || b->image.Empty()) return ReportRuntimeError("Trying to set a non-existing message background", false);
    SetBackgroundPicture(b->image);
    Look().custom_background = true;
  }, 1);
  AddFunction("message_button", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    const CSprite* s = g ? g->sprites.Get(I(a[0])) : nullptr;
    if (!s) return ReportRuntimeError("Trying to set a non-existing message button", false);
    if (s->images.empty()) return;
    const TBitmap32& p0 = s->images[0];
    const TBitmap32& p1 = s->images.size() > 1 ? s->images[1] : p0;
    const TBitmap32& p2 = s->images.size() > 2 ? s->images[2] : p1;
    SetButtonPictures(p0, p1, p2);
    Look().custom_buttons = true;
  }, 1);
  AddFunction("message_text_font", HANDLER { UNUSED_ARGS; SetFont(Look().text_font, a); }, 4);
  AddFunction("message_button_font", HANDLER { UNUSED_ARGS; SetFont(Look().button_font, a); }, 4);
  AddFunction("message_input_font", HANDLER { UNUSED_ARGS; SetFont(Look().input_font, a); }, 4);
  AddFunction("message_mouse_color", HANDLER { UNUSED_ARGS; Look().mouse_colour = I32(a[0]); }, 1);
  AddFunction("message_input_color", HANDLER { UNUSED_ARGS; Look().input_colour = I32(a[0]); }, 1);
  // Alpha 0 to 1 maps onto 0 to 255 with half-even rounding and clamping, e.g. 0.5 gives 127.5,
  // rounded to 128.
  AddFunction("message_alpha", HANDLER {
    UNUSED_ARGS;
    Look().alpha = int32_t(std::clamp<int64_t>(RoundHalfEven(a[0].Real() * 255.0), 0, 255));
  }, 1);
  AddFunction("message_position", HANDLER {
    UNUSED_ARGS;
    Look().left = I32(a[0]);
    Look().top = I32(a[1]);
  }, 2);
  AddFunction("message_size", HANDLER {
    UNUSED_ARGS;
    Look().width = I32(a[0]);
    Look().height = I32(a[1]);
  }, 2);
  AddFunction("message_caption", HANDLER {
    UNUSED_ARGS;
    Look().show_caption = Flag(a[0]);
    Look().caption = a[1].String();
  }, 2);
}

}  // namespace kv
