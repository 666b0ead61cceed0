// The runner's dialog windows drawn as forms: the message window, pop-up menus, the
// colour, file and folder dialogs, the error window and the high-score table. Each runs
// modally until it is answered. Texts are 8-bit (Windows-1252), as game code has them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/load_window.h"

namespace kv::platform {

struct FormFont {
  std::string name = "MS Sans Serif";
  int size = 8;                // points
  uint32_t colour = 0xFFFFFF;  // 0xRRGGBB
  bool bold = false, italic = false;
};

struct MessageFormRequest {
  std::string text;
  std::string captions[3];     // empty: the button is hidden
  bool edit = false;           // the edit line is shown
  std::string edit_text;
  FormPicture background;      // stretched over the window
  FormPicture buttons[3];      // normal, mouse over, pressed
  FormFont text_font, button_font, input_font;
  uint32_t mouse_colour = 0xFFFFFF, input_colour = 0x3C3C3C;
  int left = -1, top = -1, width = -1, height = -1;
  int alpha = 255;
  bool show_caption = false;
  std::string caption;
  bool require_display = true;  // false: also on SDL's offscreen video (tests)
};
struct MessageFormResult {
  int button = 0;
  std::string edit_text;
};
MessageFormResult ShowMessageForm(const MessageFormRequest& request,
                                  std::vector<uint32_t>* capture = nullptr, int* capture_w = nullptr,
                                  int* capture_h = nullptr);

// A capture (tests) draws the window once into `capture` and closes it at once; it also
// opens on SDL's offscreen video.
struct FormCapture {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
};
int ShowMenuForm(const std::vector<std::string>& items, bool at_mouse, int x, int y,
                 FormCapture* capture = nullptr);
int ShowColourForm(int initial);
// kind 0 open, 1 save, 2 folder.
std::string ShowFileForm(int kind, const std::string& filter, const std::string& initial,
                         const std::string& caption);
bool ShowErrorForm(const std::string& message, bool fatal, FormCapture* capture = nullptr);

struct ScoreFormRequest {
  std::vector<std::pair<std::string, int32_t>> rows;
  int new_rank = -1;
  std::string caption, escape_text, font_name;
  int font_size = 12;
  bool bold = false, italic = false, border = true;
  uint32_t background_colour = 0xFFFBF0, new_colour = 255, other_colour = 0;  // script colours
  FormPicture background;
};
std::string ShowScoreForm(const ScoreFormRequest& request, FormCapture* capture = nullptr);

}  // namespace kv::platform
