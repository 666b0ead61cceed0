/*
 * Implements the player-facing windows declared in dialogs.h, together with the shared look and
 * pictures of the message window. Each window function follows one pattern. If TakeDialogAnswer
 * yields an answer, or no window can be shown, the answer is split into a lowercase key word and
 * the rest. The window and its outcome are reported on standard error, and the meaning of that
 * answer is returned. Otherwise a request is built for the platform forms layer and its result is
 * returned. In both paths the outcome goes through Recorded as an answer line, so replay
 * reproduces it; Request and Layout read the module's look and pictures, which MakeDefaultPictures
 * fills only while no background is set.
 */
#include "base/outside.h"
#include "dialogs/dialogs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/bitmap.h"
#include "base/windows_path.h"
#include "platform/forms/dialog_forms.h"
#include "platform/forms/form_window.h"
#include "platform/forms/info_form.h"
#include "dialogs/rtf.h"
#include "resources/game_data.h"
#include "resources/game_info.h"
#include "runtime/runtime_state.h"
#include "platform/window.h"
#include "runtime/input.h"
#include "script/errors.h"

namespace kv::dialogs {
namespace {

// The message window's background picture; empty until a game sets one or MakeDefaultPictures
// draws the default.
TBitmap32 g_background;
// Indexed normal, mouse over, pressed, matching SetButtonPictures and the request's buttons array.
TBitmap32 g_buttons[3];

// Casting to unsigned char before tolower keeps bytes above 127 from reaching it as negative
// values, which would be undefined.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The word and the rest of an answer.
void SplitAnswer(const std::string& a, std::string* word, std::string* rest) {
  // Splits at the first space only, so "file C:\My Games\a.sav" keeps the spaces of the path in
  // rest; the word is lowercased but rest keeps its case, and with no space the whole answer is
  // the word and rest is empty.
  const size_t sp = a.find(' ');
  *word = Lower(a.substr(0, sp));
  *rest = sp == std::string::npos ? "" : a.substr(sp + 1);
}

// A window without a player: its text goes to standard error with what closed it.
void Tell(const char* window, const std::string& text, const std::string& outcome) {
  // Converted with Cp1252ToUtf8 before printing; carriage returns become newlines so each line of
  // the text starts a new terminal line.
  std::string shown = Cp1252ToUtf8(text);
  for (char& c : shown)
    if (c == '\r') c = '\n';
  std::fprintf(stderr, "kvrun: %s: %s\n  -> %s\n", window, shown.c_str(), outcome.c_str());
  std::fflush(stderr);
}

// A key word of an answer as a character code: enter, escape, space or one character;
// "ctrl+C" for C pressed with Ctrl.
bool AnswerKey(const std::string& key, int* ch, bool* ctrl) {
  // Only the name is lowercased for matching; a one-character key is taken from the original
  // string, so "A" gives 65 and "a" gives 97.
  std::string k = Lower(key);
  *ctrl = false;
  if (k.rfind("ctrl+", 0) == 0) {
    *ctrl = true;
    // Strips the five characters of "ctrl+", so "ctrl+c" leaves "c".
    k = k.substr(5);
  }
  if (k == "enter" || k == "return") *ch = 13;
  else if (k == "escape" || k == "esc") *ch = 27;
  else if (k == "space") *ch = 32;
  else if (k.size() == 1) *ch = static_cast<unsigned char>(key.back());
  else return false;
  // Ctrl keys are compared in upper case, as ButtonForKey expects: "ctrl+c" yields 67 with ctrl
  // set.
  if (*ctrl) *ch = std::toupper(*ch);
  return true;
}

platform::FormPicture Picture(const TBitmap32& b) {
  platform::FormPicture p;
  // An empty bitmap leaves the picture at its default value instead of passing a zero-sized image.
  if (!b.Empty()) p = {b.Width(), b.Height(), b.Pixels()};
  return p;
}

platform::FormFont FontOf(const MessageLook::Font& f) {
  platform::FormFont out;
  // The default family of MessageLook::Font is mapped to the generic sans-serif family; any other
  // name passes through unchanged.
  out.name = f.name == "MS Sans Serif" ? "sans-serif" : f.name;
  out.size = f.size;
  out.colour = uint32_t(f.colour);
  out.bold = f.bold;
  out.italic = f.italic;
  return out;
}

// The request for the message window with the look the game gave it.
platform::MessageFormRequest Request(const std::string& text) {
  // The look and pictures are read when the request is built, so changes the game makes before a
  // window opens are seen by that window.
  const MessageLook& look = Look();
  platform::MessageFormRequest req;
  req.text = text;
  req.background = Picture(g_background);
  for (int i = 0; i < 3; ++i) req.buttons[i] = Picture(g_buttons[i]);
  req.text_font = FontOf(look.text_font);
  req.button_font = FontOf(look.button_font);
  req.input_font = FontOf(look.input_font);
  req.mouse_colour = uint32_t(look.mouse_colour);
  req.input_colour = uint32_t(look.input_colour);
  req.left = look.left, req.top = look.top, req.width = look.width, req.height = look.height;
  req.alpha = look.alpha;
  req.show_caption = look.show_caption;
  req.caption = look.caption;
  return req;
}

// Packs channels as 0xAARRGGBB: Pixel(150, 165, 190) is 0xFF96A5BE.
uint32_t Pixel(int r, int g, int b, int a = 255) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

}  // namespace

// A function-local static, created on first use and kept for the run, shared by Request and
// Layout.
MessageLook& Look() {
  static MessageLook look;
  return look;
}

void SetBackgroundPicture(const TBitmap32& picture) { g_background = picture; }
void SetButtonPictures(const TBitmap32& normal, const TBitmap32& over, const TBitmap32& pressed) {
  g_buttons[0] = normal;
  g_buttons[1] = over;
  g_buttons[2] = pressed;
}
const TBitmap32& BackgroundPicture() { return g_background; }
// Points at the first of the three pictures; callers index 0 to 2.
const TBitmap32* ButtonPictures() { return g_buttons; }

void MakeDefaultPictures() {
  // A background already set, by the game or an earlier call, is kept, and the button pictures are
  // then left as they are too.
  if (!g_background.Empty()) return;
  // The background: a dark slate panel, lighter at the top, with a thin bright rim.
  const int w = 348, h = 129;
  g_background.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // t runs from 0 on the top row to 1 on the bottom one, so the fill fades from (70, 82, 104)
      // to (40, 48, 64).
      const double t = double(y) / (h - 1);
      int r = int(std::lround(70 - 30 * t)), g = int(std::lround(82 - 34 * t)), b = int(std::lround(104 - 40 * t));
      // The outermost ring of pixels is the bright rim and the ring just inside it a dark line;
      // all other pixels keep the gradient.
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) r = 150, g = 165, b = 190;
      else if (x == 1 || y == 1 || x == w - 2 || y == h - 2) r = 32, g = 38, b = 50;
      g_background.SetPixel(x, y, Pixel(r, g, b));
    }
  // The buttons: 80 x 25 rounded bars, normal, lit and pressed.
  const int bw = 80, bh = 25;
  // Base colours for the normal, lit and pressed pictures, each scaled per row by shade.
  const int base[3][3] = {{60, 90, 140}, {80, 120, 180}, {40, 60, 100}};
  for (int k = 0; k < 3; ++k) {
    TBitmap32& img = g_buttons[k];
    img.SetSize(bw, bh);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        // True in the 2 by 2 block at each of the four corners; those pixels get alpha 0.
        const bool corner = (x < 2 || x > bw - 3) && (y < 2 || y > bh - 3);
        // Normal and lit buttons darken downward from 1.15 to about 0.85 of the base, and the
        // pressed one brightens from 0.85 to about 1.15; min caps any channel at 255.
        const double shade = k == 2 ? 0.85 + 0.3 * y / bh : 1.15 - 0.3 * y / bh;
        int r = std::min(255, int(base[k][0] * shade)), g = std::min(255, int(base[k][1] * shade)),
            b = std::min(255, int(base[k][2] * shade));
        // A one-pixel near-black border on every edge.
        if (x == 0 || y == 0 || x == bw - 1 || y == bh - 1) r = g = b = 20;
        // The bottom-left corner keeps the background's colour: the corners are see-through.
        img.SetPixel(x, y, corner ? Pixel(255, 0, 255, 0) : Pixel(r, g, b));
      }
  }
}

char Accelerator(const std::string& caption) {
  // In "&Yes" this gives 'Y'; only the last ampersand counts, and a caption ending in '&' gives 0.
  const size_t amp = caption.find_last_of('&');
  return amp == std::string::npos || amp + 1 >= caption.size() ? 0 : caption[amp + 1];
}

int32_t ButtonForKey(const std::string captions[3], bool edit_shown, int ch, bool ctrl) {
  // Masking to a byte first makes caption chars above 127 compare the same way as the key code.
  auto up = [](int c) { return std::toupper(c & 0xFF); };
  // With Ctrl held only accelerators count, even while the edit line is shown; Escape and Enter
  // get no special meaning.
  if (ctrl) {
    for (int i = 0; i < 3; ++i) {
      const char a = Accelerator(captions[i]);
      if (a && up(a) == up(ch)) return i + 1;
    }
    return -1;
  }
  if (ch == 27) return 0;
  // Enter, and Space when no edit line takes the typing, press the first button with a caption:
  // with captions "", "OK", "" that is 2.
  if (ch == 13 || (ch == 32 && !edit_shown)) {
    for (int i = 0; i < 3; ++i)
      if (!captions[i].empty()) return i + 1;
    return -1;
  }
  // While the edit line is shown, plain keys belong to it and never choose a button.
  if (edit_shown) return -1;
  // Without Ctrl an accelerator still works: for captions "&Yes", "&No", "" the key 'n' returns 2.
  for (int i = 0; i < 3; ++i) {
    const char a = Accelerator(captions[i]);
    if (a && up(a) == up(ch)) return i + 1;
  }
  return -1;
}

MessageLayout Layout(int label_height, bool edit_shown, int screen_width, int screen_height) {
  const MessageLook& look = Look();
  MessageLayout l;
  const TBitmap32& bg = g_background;
  // Sizes fall back to those of the default pictures when the game's pictures are empty.
  l.button_width = g_buttons[0].Empty() ? 80 : g_buttons[0].Width();
  l.button_height = g_buttons[0].Empty() ? 25 : g_buttons[0].Height();
  l.client_width = look.width >= 1 ? look.width : (bg.Empty() ? 348 : bg.Width());
  l.label_width = l.client_width - 48;
  // A fixed height in the look wins; otherwise the height is the text plus the buttons plus 48 of
  // margins, plus the edit line and its 16-pixel gap when it is shown.
  l.client_height = look.height >= 1 ? look.height
                                      : label_height + l.button_height + 48 + (edit_shown ? l.edit_height + 16 : 0);
  // Example with no size in the look, a 348-wide background, 80 by 25 buttons, text 40 high and no
  // edit line: the client is 348 by 113, button_top 72, the buttons start at 24, 134 and 244, and
  // label_width is 300.
  l.button_top = l.client_height - l.button_height - 16;
  l.button_left[0] = 24;
  l.button_left[1] = (l.client_width - l.button_width) / 2;
  l.button_left[2] = l.client_width - l.button_width - 24;
  l.edit_width = l.client_width - 48;
  // The edit line sits 16 pixels above the buttons; edit_top is computed even when no edit line is
  // shown.
  l.edit_top = l.button_top - l.edit_height - 16;
  // A negative left or top centres the window: a 348 by 113 client on a 1024 by 768 screen gets
  // left 338 and top 327.
  l.window_left = look.left >= 0 ? look.left : (screen_width - l.client_width) / 2;
  l.window_top = look.top >= 0 ? look.top : (screen_height - l.client_height) / 2;
  return l;
}

bool WindowsShown() { return platform::FormsAvailable(); }

// What answered a window goes into the recording, as the answer line that gives the same
// result when the recording is played back.
void Recorded(const std::string& answer) {
  // An empty answer is written as "cancel", which matches none of the key words the scripted
  // branches look for, so on replay it gives the same cancelled result.
  if (outside::Recording()) outside::WriteLine("answer " + (answer.empty() ? std::string("cancel") : answer));
}

// ---- the windows ----

int32_t Ask(const std::string& text, const std::string& b1, const std::string& b2, const std::string& b3) {
  const std::string captions[3] = {b1, b2, b3};
  std::string answer;
  // The scripted branch runs when an answer was taken or when no window can be shown; an empty
  // answer matches no key word, so the window gives its cancel result.
  if (TakeDialogAnswer(&answer) || !WindowsShown()) {
    std::string word, rest;
    SplitAnswer(answer, &word, &rest);
    int32_t result = 0;
    if (word == "button") {
      const int n = std::atoi(rest.c_str());
      // A button number counts only when that button has a caption: "button 3" with an empty third
      // caption gives 0.
      result = n >= 1 && n <= 3 && !captions[n - 1].empty() ? n : 0;
    } else if (word == "key") {
      int ch = 0;
      bool ctrl = false;
      // Keys are judged as if no edit line were shown; the -1 that ButtonForKey gives for a key
      // that does nothing becomes 0, as Escape.
      if (AnswerKey(rest, &ch, &ctrl)) result = std::max(0, ButtonForKey(captions, false, ch, ctrl));
    }
    Tell("message", text, answer.empty() ? "no answer: closed with Escape" : "answered " + answer + ": " + std::to_string(result));
    // The raw answer is recorded rather than the result, so replay parses the same line again.
    Recorded(answer);
    return result;
  }
  platform::MessageFormRequest req = Request(text);
  for (int i = 0; i < 3; ++i) req.captions[i] = captions[i];
  const int32_t button = platform::ShowMessageForm(req).button;
  // Anything other than a button 1 to 3 is recorded as an empty answer, that is, as "cancel".
  Recorded(button >= 1 && button <= 3 ? "button " + std::to_string(button) : "");
  return button;
}

std::string Input(const std::string& text, const std::string& initial) {
  std::string answer;
  if (TakeDialogAnswer(&answer) || !WindowsShown()) {
    std::string word, rest;
    SplitAnswer(answer, &word, &rest);
    // Any answer other than "text ..." keeps the initial text, while "text" alone gives an empty
    // string.
    const std::string result = word == "text" ? rest : initial;
    Tell("input", text, answer.empty() ? "no answer: the default \"" + initial + "\"" : "answered \"" + result + "\"");
    Recorded("text " + result);
    return result;
  }
  platform::MessageFormRequest req = Request(text);
  // The edit dialog offers only the middle button.
  req.captions[1] = "OK";
  req.edit = true;
  req.edit_text = initial;
  std::string typed = platform::ShowMessageForm(req).edit_text;
  // The typed text is recorded even when empty, so replay gives the same empty entry.
  Recorded("text " + typed);
  return typed;
}

int32_t Menu(const std::vector<std::string>& items, bool at_mouse, int32_t x, int32_t y) {
  std::string answer;
  int32_t count = 0;
  // Separators are not counted, so indices in answers match the returned ones: for "Open", "-",
  // "Quit", the answer "menu 1" picks Quit.
  for (const std::string& i : items) count += i != "-";
  if (TakeDialogAnswer(&answer) || !WindowsShown()) {
    std::string word, rest;
    SplitAnswer(answer, &word, &rest);
    int32_t result = -1;
    if (word == "menu") {
      const int n = std::atoi(rest.c_str());
      result = n >= 0 && n < count ? n : -1;
    }
    std::string list;
    // The items are reported on one line, joined by "|".
    for (const std::string& i : items) list += (list.empty() ? "" : "|") + i;
    Tell("menu", list, answer.empty() ? "no answer: closed without a choice" : "answered " + std::to_string(result));
    Recorded(result >= 0 ? "menu " + std::to_string(result) : "");
    return result;
  }
  const int32_t chosen = platform::ShowMenuForm(items, at_mouse, x, y);
  Recorded(chosen >= 0 ? "menu " + std::to_string(chosen) : "");
  return chosen;
}

int32_t ChooseColour(int32_t initial) {
  std::string answer;
  if (TakeDialogAnswer(&answer) || !WindowsShown()) {
    std::string word, rest;
    SplitAnswer(answer, &word, &rest);
    // Base 0 accepts decimal or 0x-prefixed hex; any other word gives -1, and a negative result is
    // recorded as cancel.
    const int32_t result = (word == "color" || word == "colour") ? int32_t(std::strtol(rest.c_str(), nullptr, 0)) : -1;
    Tell("colour dialog", std::to_string(initial), answer.empty() ? "no answer: cancelled" : "answered " + std::to_string(result));
    Recorded(result >= 0 ? "color " + std::to_string(result) : "");
    return result;
  }
  const int32_t colour = platform::ShowColourForm(initial);
  Recorded(colour >= 0 ? "color " + std::to_string(colour) : "");
  return colour;
}

std::string ChooseFile(FileKind kind, const std::string& filter, const std::string& initial, const std::string& caption) {
  std::string answer;
  const char* name = kind == FileKind::kOpen ? "open dialog" : kind == FileKind::kSave ? "save dialog" : "folder dialog";
  if (TakeDialogAnswer(&answer) || !WindowsShown()) {
    std::string word, rest;
    SplitAnswer(answer, &word, &rest);
    // Anything but a "file" answer gives "", as a cancelled dialog does.
    const std::string result = word == "file" ? rest : "";
    Tell(name, caption.empty() ? filter + " " + initial : caption, answer.empty() ? "no answer: cancelled" : "answered \"" + result + "\"");
    // Recorded even when empty, as "file " with nothing after it.
    Recorded("file " + result);
    return result;
  }
  const std::string chosen = platform::ShowFileForm(int(kind), filter, initial, caption);
  Recorded("file " + chosen);
  return chosen;
}

bool ErrorWindow(const std::string& message, bool fatal) {
  std::string answer;
  if (TakeDialogAnswer(&answer) || !WindowsShown()) {
    std::string word, rest;
    SplitAnswer(answer, &word, &rest);
    // Headless runs go on after an error unless it is fatal or the answer says Abort.
    const bool ignore = !fatal && word != "abort";
    // As the error window's memo shows it: lines at carriage returns, line feeds dropped.
    std::string shown;
    for (char c : message)
      if (c == '\r') shown += '\n';
      else if (c != '\n') shown += c;
    // stdout is flushed first so the error appears after any output already printed.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", shown.c_str());
    std::fflush(stderr);
    Recorded(ignore ? "ignore" : "abort");
    return ignore;
  }
  const bool ignored = platform::ShowErrorForm(message, fatal);
  Recorded(ignored ? "ignore" : "abort");
  return ignored;
}

std::string ShowScores(const ScoreWindow& w) {
  std::string answer;
  if (TakeDialogAnswer(&answer) || !WindowsShown()) {
    std::string word, rest;
    SplitAnswer(answer, &word, &rest);
    std::string table;
    // The new entry's row shows "(new)" because its name is not typed yet; ranks are printed from
    // 1.
    for (size_t i = 0; i < w.rows.size(); ++i)
      table += "\n" + std::to_string(i + 1) + ". " + (int(i) == w.new_rank ? std::string("(new)") : w.rows[i].first) +
               " " + std::to_string(w.rows[i].second);
    // A name is taken only when there is a new entry; otherwise "" is returned and recorded.
    const std::string name = w.new_rank >= 0 && word == "text" ? rest : "";
    Tell("high scores", w.caption + table, w.new_rank < 0 ? "closed" : "name \"" + name + "\"");
    Recorded("text " + name);
    return name;
  }
  platform::ScoreFormRequest req;
  for (const auto& [n, s] : w.rows) req.rows.push_back({n, s});
  req.new_rank = w.new_rank;
  req.caption = w.caption;
  req.escape_text = w.escape_text;
  req.font_name = w.font_name;
  req.font_size = w.font_size;
  req.bold = w.bold;
  req.italic = w.italic;
  req.border = w.border;
  req.background_colour = w.background_colour;
  req.new_colour = w.new_colour;
  req.other_colour = w.other_colour;
  // The picture is passed only when the game's background exists and is not empty.
  if (w.background && !w.background->Empty())
    req.background = {w.background->Width(), w.background->Height(), w.background->Pixels()};
  std::string name = platform::ShowScoreForm(req);
  Recorded("text " + name);
  return name;
}

void ShowGameInformation() {
  const GameData* g = Runtime().game;
  // With no game or no information document, nothing is shown.
  if (!g || !g->game_info) return;
  const CGameInfo& info = *g->game_info;
  platform::InfoFormRequest req;
  req.document = ReadDocument(info.text);
  // Without windows only the text of each run is kept, one paragraph per line, with no fonts or
  // colours.
  if (!WindowsShown()) {
    std::string plain;
    for (const auto& p : req.document.paragraphs) {
      for (const auto& r : p.runs) plain += r.text;
      plain += "\n";
    }
    std::fprintf(stderr, "kvrun: %s:\n%s", Cp1252ToUtf8(info.caption).c_str(), plain.c_str());
    std::fflush(stderr);
    return;
  }
  // The in-game display is tried first when the information asks for it; if the game window cannot
  // show the document, the separate window is used.
  if (info.in_game_window && ShowDocumentInGameWindow(req.document, info.background_colour)) return;
  req.caption = Cp1252ToUtf8(info.caption);
  req.left = info.left, req.top = info.top, req.width = info.width, req.height = info.height;
  req.border = info.border;
  const uint32_t c = uint32_t(info.background_colour);
  // Swaps the low and high bytes: 0x102030 becomes 0x302010.
  req.background = (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
  platform::ShowInfoForm(req);
}

void InstallErrorWindow() {
  // These hooks route game-information requests and runtime errors to the windows above, so both
  // follow the same scripted and recorded rules.
  SetGameInformationHook([] { ShowGameInformation(); });
  SetErrorWindowHook([](const std::string& message, bool fatal) { return ErrorWindow(message, fatal); });
}

}  // namespace kv::dialogs
