/*
 * Implements the script dialogs (message box, popup menu, colour picker, file chooser, error log
 * and high-score table) as small ImGui loops, each on a FormWindow of its own. Each function
 * creates its window, then repeats ProcessEvents, BeginFrame, one full-window ImGui pass, EndFrame
 * and a short sleep until a choice is made, and returns that choice; the window goes when its
 * unique_ptr leaves scope. Game text is 8-bit Windows-1252, converted to UTF-8 for ImGui and back
 * for the results. Given a capture target, the message, menu, error and score forms draw one frame
 * into it and return at once. The colour and file forms use the native dialogs when those are
 * available.
 */
#include "platform/forms/dialog_forms.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/windows_path.h"
#include "platform/clipboard.h"
#include "platform/forms/form_window.h"
#include "platform/native_dialogs.h"

namespace kv::platform {
namespace {

// The pause between frames of a waiting dialog keeps the loops from spinning, giving at most about
// 66 frames a second.
constexpr auto kFrameWait = std::chrono::milliseconds(15);

// Points to pixels at 96 per inch, at least 6: 12 points give 16 pixels, and 3 points give 4,
// raised to 6.
float Pixels(int points) { return std::max(6.0f, float(points) * 96.0f / 72.0f); }

// A script colour (red in the low byte) as an ImGui colour.
ImU32 ScriptColour(uint32_t c, int alpha = 255) {
  // Example: 0x00FF0000 unpacks to blue, and 0x000000FF to red.
  return IM_COL32(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, alpha);
}

// 8-bit text for ImGui: UTF-8, with the carriage returns of game text as line breaks.
std::string Utf8(const std::string& s) {
  // The conversion comes first, then CR and CR LF each become one LF; a lone LF is kept as it is.
  std::string out = Cp1252ToUtf8(s);
  std::string lines;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\r') {
      lines += '\n';
      if (i + 1 < out.size() && out[i + 1] == '\n') ++i;
    } else {
      lines += out[i];
    }
  }
  return lines;
}

// The caption without its "&" marks ("&&" shows one "&").
std::string Shown(const std::string& caption) {
  // Example: "Save && &Quit" shows as "Save & Quit"; a single "&" at the end is dropped.
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

char Accelerator(const std::string& caption) {
  // The accelerator is the character after the last "&": "&Yes" gives 'Y', and no "&" or a
  // trailing one gives 0.
  const size_t amp = caption.find_last_of('&');
  return amp == std::string::npos || amp + 1 >= caption.size() ? 0 : caption[amp + 1];
}

struct Texture {
  ImTextureID id = 0;
  int w = 0, h = 0;
};

// An empty picture yields id 0, which the drawing code takes as "no picture" and draws its
// fallback.
Texture Upload(FormWindow& form, const FormPicture& p, bool opaque) {
  Texture t;
  if (p.Empty()) return t;
  t.id = reinterpret_cast<ImTextureID>(form.CreateTexture(p.width, p.height, p.pixels, opaque));
  t.w = p.width;
  t.h = p.height;
  return t;
}

// Typed keys of this frame: characters and Enter, Escape, Ctrl with a letter.
struct Keys {
  std::vector<int> chars;
  int ctrl_letter = 0;
  // Cleared first, so only this frame's keys count. Escape (27) and Enter (13) are listed before
  // the typed characters 32..255. With Ctrl down, a pressed letter is kept as 'A'..'Z'; if several
  // are pressed, the last in the scan wins.
  void Read() {
    chars.clear();
    ctrl_letter = 0;
    ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsKeyPressed(ImGuiKey_Escape)) chars.push_back(27);
    if (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeyPadEnter)) chars.push_back(13);
    if (io.KeyCtrl)
      for (int k = ImGuiKey_A; k <= ImGuiKey_Z; ++k)
        if (ImGui::IsKeyPressed(ImGuiKey(k))) ctrl_letter = 'A' + (k - ImGuiKey_A);
    for (ImWchar c : io.InputQueueCharacters)
      if (c >= 32 && c < 256) chars.push_back(int(c));
  }
};

// Each dialog draws into one undecorated ImGui window that fills the display; the colour is popped
// after Begin, so it applies to this window only. The caller must End it.
void FullWindow(const char* name, ImU32 background) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, background);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
}

}  // namespace

// The window is made twice. A first one at a guessed height loads the real font so the wrapped
// text can be measured. Then it is rebuilt at the final height. Example with default 80x25
// buttons, no edit field and a 100-pixel label: 100 + 25 + 48 = 173 pixels tall.
MessageFormResult ShowMessageForm(const MessageFormRequest& r, std::vector<uint32_t>* capture, int* cw, int* ch) {
  MessageFormResult result;
  result.edit_text = r.edit_text;
  // The layout of the message window: the label wraps within the client width less 48.
  const int button_w = r.buttons[0].Empty() ? 80 : r.buttons[0].width;
  const int button_h = r.buttons[0].Empty() ? 25 : r.buttons[0].height;
  const int client_w = r.width >= 1 ? r.width : (r.background.Empty() ? 348 : r.background.width);
  const float text_px = Pixels(r.text_font.size);
  const std::string text = Utf8(r.text + " ");
  // A first estimate of the wrapped height before the font exists: measured again below.
  FormWindowConfig config;
  config.caption = Utf8(r.caption);
  config.borderless = !r.show_caption;
  config.alpha = std::clamp(r.alpha, 0, 255);
  config.font_family = r.text_font.name;
  config.font_pixels = text_px;
  config.require_display = r.require_display;
  config.width = client_w;
  // A temporary height used only by the measuring window.
  config.height = 129;
  std::string error;
  auto form = FormWindow::Create(config, &error);
  if (!form) return result;
  form->BeginFrame();
  // The wrap width is the client width less 24-pixel margins on both sides, the same as the label
  // area drawn later.
  const float label_h = ImGui::CalcTextSize(text.c_str(), nullptr, false, float(client_w - 48)).y;
  form->EndFrame();
  const int edit_h = int(text_px) + 8;
  // A long text makes the window taller only up to a limit; beyond it the text scrolls.
  constexpr int kMaxLabel = 480;
  const int shown_label = std::min(int(label_h), kMaxLabel);
  // With an edit field, another edit_h + 16 is added: at 16-pixel text that is 24 + 16 = 40.
  const int client_h = r.height >= 1 ? r.height : shown_label + button_h + 48 + (r.edit ? edit_h + 16 : 0);
  form.reset();
  config.height = client_h;
  // Setting either coordinate places the window; a negative one then becomes 0.
  if (r.left >= 0 || r.top >= 0) {
    config.centred = false;
    config.x = std::max(0, r.left);
    config.y = std::max(0, r.top);
  }
  form = FormWindow::Create(config, &error);
  if (!form) return result;
  const Texture bg = Upload(*form, r.background, true);
  Texture pics[3];
  for (int i = 0; i < 3; ++i) pics[i] = Upload(*form, r.buttons[i], false);
  char edit[1024];
  // Text longer than the 1023 bytes of the buffer is cut off.
  std::snprintf(edit, sizeof edit, "%s", Utf8(r.edit_text).c_str());
  // On the first frame, the edit field takes focus with all of its text selected, and that frame's
  // keys are discarded.
  bool first = true;
  int chosen = -1;
  Keys keys;
  while (chosen < 0) {
    form->ProcessEvents();
    if (form->CloseRequested()) chosen = 0;
    form->BeginFrame();
    FullWindow("message", IM_COL32(40, 48, 64, 255));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (bg.id) dl->AddImage(bg.id, ImVec2(0, 0), ImVec2(float(client_w), float(client_h)));
    // The buttons' top edge is 16 pixels above the bottom. Example: height 173 and 25-pixel
    // buttons give top 132, and with no edit field, a label room of 132 - 16 - 8 = 108.
    const int top = client_h - button_h - 16;
    // The text, wrapped; in a scrolling area when it is taller than the room it has.
    const float room = float(top - (r.edit ? edit_h + 16 : 0) - 16 - 8);
    ImGui::SetCursorPos(ImVec2(24, 16));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("label", ImVec2(float(client_w - 48), std::max(room, 8.0f)), false,
                      label_h > room + 1 ? 0 : ImGuiWindowFlags_NoScrollbar);
    ImGui::PushStyleColor(ImGuiCol_Text, ScriptColour(r.text_font.colour));
    ImGui::PushTextWrapPos(float(client_w - 48));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::EndChild();
    ImGui::PopStyleColor();
    // Three slots: left, centre and right. A button with an empty caption is skipped, leaving its
    // slot empty.
    const int lefts[3] = {24, (client_w - button_w) / 2, client_w - button_w - 24};
    for (int i = 0; i < 3; ++i) {
      if (r.captions[i].empty()) continue;
      ImGui::SetCursorPos(ImVec2(float(lefts[i]), float(top)));
      ImGui::PushID(i);
      const bool clicked = ImGui::InvisibleButton("b", ImVec2(float(button_w), float(button_h)));
      const bool hover = ImGui::IsItemHovered(), pressed = ImGui::IsItemActive();
      ImGui::PopID();
      const ImVec2 a{float(lefts[i]), float(top)}, b{float(lefts[i] + button_w), float(top + button_h)};
      // Picture 2 while pressed under the mouse, 1 while hovered, 0 otherwise; without a picture,
      // a filled rectangle is drawn.
      const Texture& pic = pics[pressed && hover ? 2 : hover ? 1 : 0];
      if (pic.id) dl->AddImage(pic.id, a, b);
      else dl->AddRectFilled(a, b, hover ? IM_COL32(90, 120, 170, 255) : IM_COL32(60, 90, 140, 255), 3);
      const std::string cap = Utf8(Shown(r.captions[i]));
      const ImVec2 size = ImGui::CalcTextSize(cap.c_str());
      dl->AddText(ImVec2(a.x + (float(button_w) - size.x) / 2, a.y + (float(button_h) - size.y) / 2),
                  ScriptColour(hover ? r.mouse_colour : r.button_font.colour), cap.c_str());
      if (clicked) chosen = i + 1;
    }
    if (r.edit) {
      ImGui::SetCursorPos(ImVec2(24, float(top - edit_h - 16)));
      ImGui::PushItemWidth(float(client_w - 48));
      ImGui::PushStyleColor(ImGuiCol_FrameBg, ScriptColour(r.input_colour));
      ImGui::PushStyleColor(ImGuiCol_Text, ScriptColour(r.input_font.colour));
      if (first) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##edit", edit, sizeof edit, first ? ImGuiInputTextFlags_AutoSelectAll : 0);
      ImGui::PopStyleColor(2);
      ImGui::PopItemWidth();
    }
    keys.Read();
    if (!first) {
      for (int c : keys.chars) {
        if (chosen >= 0) break;
        // Escape gives 0. Enter, or Space when there is no edit field, picks the first button with
        // a caption. Otherwise, with no edit field, a character equal to a caption's accelerator
        // (ignoring case) picks that button.
        if (c == 27) chosen = 0;
        else if (c == 13 || (c == 32 && !r.edit)) {
          for (int i = 0; i < 3 && chosen < 0; ++i)
            if (!r.captions[i].empty()) chosen = i + 1;
        } else if (!r.edit) {
          for (int i = 0; i < 3 && chosen < 0; ++i) {
            const char acc = Accelerator(r.captions[i]);
            if (acc && std::toupper(acc & 0xFF) == std::toupper(c)) chosen = i + 1;
          }
        }
      }
      // Ctrl with a letter matches the accelerators even while the edit field takes the typing.
      if (chosen < 0 && keys.ctrl_letter)
        for (int i = 0; i < 3 && chosen < 0; ++i) {
          const char acc = Accelerator(r.captions[i]);
          if (acc && std::toupper(acc & 0xFF) == keys.ctrl_letter) chosen = i + 1;
        }
    }
    ImGui::End();
    // With a capture, one frame is drawn into it and the result is button 0.
    if (capture) {
      form->EndFrame(capture);
      form->DrawableSize(cw, ch);
      chosen = 0;
      break;
    }
    form->EndFrame();
    first = false;
    if (chosen < 0) std::this_thread::sleep_for(kFrameWait);
  }
  // Button 0 means closed, escaped or not shown. The edit text is returned even then.
  result.button = chosen < 0 ? 0 : chosen;
  result.edit_text = Utf8ToCp1252(edit);
  return result;
}

// Returns the index of the chosen item, counting only items that are not "-" separators. -1 means
// Escape, closing, a failed window or a capture; -2 means no choice yet. Each item is 20 pixels
// tall, plus 8, with 24 at least: 5 items give 108. With at_mouse, x and y are not used.
int ShowMenuForm(const std::vector<std::string>& items, bool at_mouse, int x, int y, FormCapture* capture) {
  FormWindowConfig config;
  config.borderless = true;
  config.require_display = capture == nullptr;
  int count = 0;
  for (const auto& i : items) count += i != "-";
  config.width = 180;
  config.height = std::max(24, int(items.size()) * 20 + 8);
  if (!at_mouse) {
    config.centred = false;
    config.x = x;
    config.y = y;
  }
  std::string error;
  auto form = FormWindow::Create(config, &error);
  if (!form) return -1;
  int chosen = -2;
  while (chosen == -2) {
    form->ProcessEvents();
    if (form->CloseRequested()) chosen = -1;
    form->BeginFrame();
    FullWindow("menu", IM_COL32(240, 240, 240, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
    int index = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == "-") {
        ImGui::Separator();
        continue;
      }
      ImGui::PushID(int(i));
      if (ImGui::Selectable(Utf8(items[i]).c_str())) chosen = index;
      ImGui::PopID();
      ++index;
    }
    ImGui::PopStyleColor();
    if (ImGui::IsKeyPressed(ImGuiKey_Escape)) chosen = -1;
    ImGui::End();
    if (capture) {
      form->EndFrame(&capture->pixels);
      form->DrawableSize(&capture->width, &capture->height);
      return -1;
    }
    form->EndFrame();
    if (chosen == -2) std::this_thread::sleep_for(kFrameWait);
  }
  (void)count;
  return chosen;
}

int ShowColourForm(int initial) {
  if (NativeDialogsAvailable()) return NativeColourDialog(initial);
  FormWindowConfig config;
  config.caption = "Color";
  config.width = 300;
  config.height = 330;
  std::string error;
  auto form = FormWindow::Create(config, &error);
  if (!form) return -1;
  // initial is 0x00BBGGRR, split into 0..1 channels and packed back with rounding: 0x0080FF gives
  // 1.0, 0.502 and 0, which return to 0x0080FF.
  float rgb[3] = {float(initial & 0xFF) / 255, float((initial >> 8) & 0xFF) / 255, float((initial >> 16) & 0xFF) / 255};
  int result = -2;
  while (result == -2) {
    form->ProcessEvents();
    if (form->CloseRequested()) result = -1;
    form->BeginFrame();
    FullWindow("colour", IM_COL32(230, 230, 230, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
    ImGui::ColorPicker3("##c", rgb, ImGuiColorEditFlags_NoSidePreview);
    // Enter counts as OK and Escape as Cancel. -1 is returned on Cancel or close, and when no
    // window can be made.
    if (ImGui::Button("OK", ImVec2(80, 0)) || ImGui::IsKeyPressed(ImGuiKey_Enter))
      result = int(std::lround(rgb[0] * 255)) | int(std::lround(rgb[1] * 255)) << 8 | int(std::lround(rgb[2] * 255)) << 16;
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80, 0)) || ImGui::IsKeyPressed(ImGuiKey_Escape)) result = -1;
    ImGui::PopStyleColor();
    ImGui::End();
    form->EndFrame();
    if (result == -2) std::this_thread::sleep_for(kFrameWait);
  }
  return result;
}

std::string ShowFileForm(int kind, const std::string& filter, const std::string& initial, const std::string& caption) {
  namespace fs = std::filesystem;
  // The working folder is saved before the native dialog and restored after it.
  if (NativeDialogsAvailable()) {
    std::error_code keep_ec;
    const fs::path working = fs::current_path(keep_ec);
    const std::string chosen = NativeFileDialog(kind, Utf8(filter), Utf8(initial), Utf8(caption));
    fs::current_path(working, keep_ec);  // the working folder stays what it was
    return Utf8ToCp1252(chosen);
  }
  FormWindowConfig config;
  config.caption = !caption.empty() ? Utf8(caption) : kind == 0 ? "Open" : kind == 1 ? "Save As" : "Select Folder";
  config.width = 480;
  config.height = 360;
  std::string error;
  auto form = FormWindow::Create(config, &error);
  if (!form) return "";
  std::error_code ec;
  // kind 2 chooses a folder and starts in initial; the other kinds start in the working folder,
  // with initial as the suggested file name.
  fs::path folder = kind == 2 && !initial.empty() ? fs::path(initial) : fs::current_path(ec);
  char name[1024];
  std::snprintf(name, sizeof name, "%s", kind == 2 ? "" : Utf8(initial).c_str());
  std::string result;
  bool done = false;
  while (!done) {
    form->ProcessEvents();
    if (form->CloseRequested()) done = true;
    form->BeginFrame();
    FullWindow("file", IM_COL32(235, 235, 235, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
    ImGui::TextUnformatted(folder.string().c_str());
    if (!filter.empty()) ImGui::TextUnformatted(Utf8(filter).c_str());
    ImGui::BeginChild("list", ImVec2(0, 240), true);
    // ".." moves to the parent folder; listing errors go to ec, so an unreadable folder shows an
    // empty list instead of throwing.
    if (ImGui::Selectable("..")) folder = folder.parent_path();
    for (const auto& e : fs::directory_iterator(folder, fs::directory_options::skip_permission_denied, ec)) {
      const bool dir = e.is_directory(ec);
      if (kind == 2 && !dir) continue;
      const std::string label = (dir ? "[" : "") + e.path().filename().string() + (dir ? "]" : "");
      if (ImGui::Selectable(label.c_str())) {
        if (dir) folder = e.path();
        else std::snprintf(name, sizeof name, "%s", e.path().filename().string().c_str());
        // The loop stops at the first choice, since changing folder would leave the iterator
        // reading the old listing.
        break;
      }
    }
    ImGui::EndChild();
    if (kind != 2) ImGui::InputText("File name", name, sizeof name);
    if (ImGui::Button("OK", ImVec2(80, 0))) {
      // OK joins the folder and the typed name; Cancel, Escape or closing returns an empty string.
      result = kind == 2 ? folder.string() : (folder / name).string();
      done = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80, 0)) || ImGui::IsKeyPressed(ImGuiKey_Escape)) done = true;
    ImGui::PopStyleColor();
    ImGui::End();
    form->EndFrame();
    if (!done) std::this_thread::sleep_for(kFrameWait);
  }
  return Utf8ToCp1252(result);
}

bool ShowErrorForm(const std::string& message, bool fatal, FormCapture* capture) {
  // The window's memo keeps every message of the run.
  static std::string memo;
  memo += "\n" + std::string(43, '_') + "\n";
  for (char c : message)
    if (c != '\n') memo += c == '\r' ? '\n' : c;
  FormWindowConfig config;
  config.caption = "Error Messages";
  config.width = 499;
  config.height = 361;
  config.font_family = "monospace";
  config.require_display = capture == nullptr;
  std::string error;
  auto form = FormWindow::Create(config, &error);
  // Returns true only for Ignore, which is hidden when fatal. Abort, Enter or closing give false.
  // With no window or with a capture, the result is !fatal.
  if (!form) return !fatal;
  int choice = -1;  // 0 abort, 1 ignore
  bool scroll = true;
  while (choice < 0) {
    form->ProcessEvents();
    if (form->CloseRequested()) choice = 0;
    form->BeginFrame();
    FullWindow("errors", IM_COL32(236, 233, 216, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 255));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(255, 255, 255, 255));
    ImGui::BeginChild("memo", ImVec2(0, 300), true, ImGuiWindowFlags_HorizontalScrollbar);
    const std::string shown = Utf8(memo);
    ImGui::TextUnformatted(shown.c_str());
    // On the first frame and after Copy, the memo is scrolled so its last line is at the bottom.
    if (scroll) ImGui::SetScrollHereY(1.0f);
    scroll = false;
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (ImGui::Button("Abort", ImVec2(80, 0)) || ImGui::IsKeyPressed(ImGuiKey_Enter)) choice = 0;
    if (!fatal) {
      ImGui::SameLine();
      if (ImGui::Button("Ignore", ImVec2(80, 0))) choice = 1;
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy", ImVec2(80, 0))) {
      SetClipboardText(memo);
      scroll = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Clear", ImVec2(80, 0))) memo.clear();
    ImGui::PopStyleColor();
    ImGui::End();
    if (capture) {
      form->EndFrame(&capture->pixels);
      form->DrawableSize(&capture->width, &capture->height);
      return !fatal;
    }
    form->EndFrame();
    if (choice < 0) std::this_thread::sleep_for(kFrameWait);
  }
  return choice == 1;
}

// Rows are drawn 32 pixels apart from y 48, with the rank right-aligned at x 41, the name at 48
// and the score right-aligned at 337. The row at new_rank shows the text typed so far with a "|"
// cursor, in new_colour.
std::string ShowScoreForm(const ScoreFormRequest& r, FormCapture* capture) {
  FormWindowConfig config;
  config.require_display = capture == nullptr;
  config.caption = Utf8(r.caption);
  config.borderless = !r.border;
  config.width = 360;
  config.height = 400;
  config.font_family = r.font_name;
  config.font_pixels = Pixels(r.font_size);
  std::string error;
  auto form = FormWindow::Create(config, &error);
  if (!form) return "";
  const Texture bg = Upload(*form, r.background, true);
  std::string typed;
  bool done = false;
  while (!done) {
    form->ProcessEvents();
    if (form->CloseRequested()) done = true;
    form->BeginFrame();
    FullWindow("scores", ScriptColour(r.background_colour));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (bg.id) dl->AddImage(bg.id, ImVec2(0, 0), ImVec2(360, 400));
    for (size_t i = 0; i < r.rows.size(); ++i) {
      const float y = 48.0f + 32.0f * float(i);
      const ImU32 c = ScriptColour(int(i) == r.new_rank ? r.new_colour : r.other_colour);
      const std::string rank = std::to_string(i + 1) + ".";
      const std::string name = Utf8(int(i) == r.new_rank ? typed + "|" : r.rows[i].first);
      const std::string score = std::to_string(r.rows[i].second);
      dl->AddText(ImVec2(41 - ImGui::CalcTextSize(rank.c_str()).x, y), c, rank.c_str());
      dl->AddText(ImVec2(48, y), c, name.c_str());
      dl->AddText(ImVec2(337 - ImGui::CalcTextSize(score.c_str()).x, y), c, score.c_str());
    }
    dl->AddText(ImVec2(112, 376), ScriptColour(r.other_colour), Utf8(r.escape_text).c_str());
    // A capture returns after drawing, before any keys are handled.
    if (capture) {
      ImGui::End();
      form->EndFrame(&capture->pixels);
      form->DrawableSize(&capture->width, &capture->height);
      return "";
    }
    // Enter, Escape or closing ends the form; the typed text is returned in each case.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape) || ImGui::IsKeyPressed(ImGuiKey_Enter)) done = true;
    if (r.new_rank >= 0) {
      if (ImGui::IsKeyPressed(ImGuiKey_Backspace) && !typed.empty()) typed.pop_back();
      // Characters 32..255 are stored as single 8-bit bytes; Backspace removes the last byte.
      for (ImWchar c : ImGui::GetIO().InputQueueCharacters)
        if (c >= 32 && c < 256) typed += char(c);
    }
    ImGui::End();
    form->EndFrame();
    if (!done) std::this_thread::sleep_for(kFrameWait);
  }
  return typed;
}

}  // namespace kv::platform
