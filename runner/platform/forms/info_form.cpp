/*
 * Shows a read-only rich-text document in a form until its close box or Escape ends it. Before the
 * window exists, AddDocumentFaces collects each distinct face the document uses into the
 * configuration's extra fonts and keeps their indices; each frame DrawRichDocument turns those
 * indices back into fonts, word-wraps the paragraphs with Layout and draws them into the current
 * ImGui window. With a capture, one frame is drawn and copied, then the form closes.
 */
#include "platform/forms/info_form.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <tuple>

#include "platform/forms/form_window.h"

namespace kv::platform {
namespace {

// Pixels around the document; the wrap width is the content width less twice this.
constexpr float kMargin = 6;

// Script colour 0xRRGGBB to an opaque ImGui colour; the top byte is ignored.
ImU32 Rgb(uint32_t c) { return IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255); }

// One face of the document: family, style and pixel size.
using FaceKey = std::tuple<std::string, bool, bool, int>;

// Points become pixels at 96 per inch, so 12 pt gives 16 px, never below 6; runs with the same key
// share one loaded font.
FaceKey KeyOf(const RichRun& r) {
  return {r.font, r.bold, r.italic, std::max(6, int(std::lround(r.points * 96.0 / 72.0)))};
}

// Bold and italic become fontconfig styles; the pixel size stays out of the pattern and is passed
// beside it.
std::string Pattern(const FaceKey& k) {
  return std::get<0>(k) + (std::get<1>(k) ? ":bold" : "") + (std::get<2>(k) ? ":italic" : "");
}

// A piece placed on a line: a word (with its trailing blanks) of one run.
struct Piece {
  ImFont* font;
  float size, x, width;
  std::string text;
  uint32_t colour;
  bool underline;
};

struct Line {
  std::vector<Piece> pieces;
  float width = 0, height = 0, ascent = 0;
  int align = 0;
};

// Splits each run into words that keep their trailing spaces, or single tabs, placing them left to
// right; a word that would pass wrap starts a new line unless the line is empty, so an over-long
// word sits on a line of its own. Every paragraph ends its line.
std::vector<Line> Layout(const RichDocument& doc, const std::map<FaceKey, ImFont*>& faces, float wrap) {
  std::vector<Line> lines;
  ImFont* base = ImGui::GetFont();
  for (const RichParagraph& p : doc.paragraphs) {
    Line line;
    line.align = p.align;
    auto finish = [&] {
      // A line with no pieces takes the base font's height, so an empty paragraph still adds
      // space.
      if (line.height == 0) line.height = base->FontSize * 1.15f, line.ascent = base->Ascent;
      lines.push_back(std::move(line));
      line = Line{};
      line.align = p.align;
    };
    for (const RichRun& r : p.runs) {
      auto it = faces.find(KeyOf(r));
      // Faces missing from the map, or null, draw with the current ImGui font.
      ImFont* font = it != faces.end() && it->second ? it->second : base;
      const float size = font->FontSize;
      size_t i = 0;
      while (i < r.text.size()) {
        size_t j = i;
        if (r.text[j] == '\t') {
          ++j;
        } else {
          while (j < r.text.size() && r.text[j] != ' ' && r.text[j] != '\t') ++j;
          while (j < r.text.size() && r.text[j] == ' ') ++j;
        }
        std::string word = r.text.substr(i, j - i);
        float w;
        if (word == "\t") {
          // Tab stops every four font sizes: at size 16 and line width 70, the stop is 64 and the
          // tab 64 - 6 = 58 wide, reaching 128.
          const float stop = size * 4;
          w = stop - std::fmod(line.width, stop);
          word = " ";
        } else {
          w = font->CalcTextSizeA(size, FLT_MAX, 0, word.c_str()).x;
        }
        if (line.width + w > wrap && !line.pieces.empty()) finish();
        line.pieces.push_back({font, size, line.width, w, word, r.colour, r.underline});
        line.width += w;
        // The line's height follows its largest font and its ascent the largest ascent, which
        // DrawRichDocument uses as the shared baseline.
        line.height = std::max(line.height, size * 1.15f);
        line.ascent = std::max(line.ascent, font->Ascent);
        i = j;
      }
    }
    finish();
  }
  return lines;
}

}  // namespace

// Face to index in the form's extra fonts, filled before the form is created and read while
// drawing.
struct RichFaces {
  std::map<FaceKey, size_t> index;  // face -> the form's extra font
};

std::shared_ptr<RichFaces> AddDocumentFaces(const RichDocument& document, FormWindowConfig* config) {
  auto faces = std::make_shared<RichFaces>();
  // Every face the document uses (a few at most in practice; bounded all the same).
  for (const RichParagraph& p : document.paragraphs)
    for (const RichRun& run : p.runs) {
      const FaceKey k = KeyOf(run);
      // At most 24 faces; runs beyond them find no entry and draw with the base font.
      if (faces->index.size() < 24 && !faces->index.count(k)) {
        faces->index[k] = config->extra_fonts.size();
        config->extra_fonts.emplace_back(Pattern(k), float(std::get<3>(k)));
      }
    }
  return faces;
}

// Must run inside an ImGui window between BeginFrame and EndFrame; faces must come from
// AddDocumentFaces on the configuration this form was created with, or the indices name other
// fonts.
void DrawRichDocument(const RichDocument& document, const RichFaces& faces, const FormWindow& form, float wrap) {
  std::map<FaceKey, ImFont*> fonts;
  for (const auto& [k, index] : faces.index) fonts[k] = static_cast<ImFont*>(form.Font(index));
  const std::vector<Line> lines = Layout(document, fonts, wrap);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float y = origin.y;
  for (const Line& line : lines) {
    float x = origin.x;
    // Alignment 1 centres and 2 right-aligns within wrap; any other value leaves the line at the
    // left.
    if (line.align == 1) x += (wrap - line.width) / 2;
    else if (line.align == 2) x += wrap - line.width;
    for (const Piece& piece : line.pieces) {
      // Shifting each piece by the difference of ascents sets all pieces of the line on one
      // baseline.
      const float top = y + line.ascent - piece.font->Ascent;
      dl->AddText(piece.font, piece.size, ImVec2(x + piece.x, top), Rgb(piece.colour), piece.text.c_str());
      if (piece.underline) {
        // The underline lies one pixel below the baseline.
        const float base = top + piece.font->Ascent + 1;
        dl->AddLine(ImVec2(x + piece.x, base), ImVec2(x + piece.x + piece.width, base), Rgb(piece.colour));
      }
    }
    y += line.height;
  }
  // Reserves the drawn height, so the window's scroll range covers the whole document.
  ImGui::Dummy(ImVec2(wrap, y - origin.y));
}

void ShowInfoForm(const InfoFormRequest& r, FormCapture* capture) {
  FormWindowConfig config;
  config.caption = r.caption;
  config.width = std::max(100, r.width);
  // Floors of 100x60; once left or top is given, a negative one of them becomes 0.
  config.height = std::max(60, r.height);
  config.borderless = !r.border;
  // A capture drops the display requirement, so it also opens on SDL's offscreen video.
  config.require_display = capture == nullptr;
  if (r.left >= 0 || r.top >= 0) {
    config.centred = false;
    config.x = std::max(0, r.left);
    config.y = std::max(0, r.top);
  }
  config.font_family = "Arial";
  config.font_pixels = 16;
  const std::shared_ptr<RichFaces> faces = AddDocumentFaces(r.document, &config);
  std::string error;
  auto form = FormWindow::Create(config, &error);
  // Without a form (headless, no display or a failed creation) it returns without reporting the
  // error.
  if (!form) return;
  bool done = false;
  while (!done) {
    form->ProcessEvents();
    // The close box is seen before drawing, so one last frame is still drawn.
    if (form->CloseRequested()) done = true;
    form->BeginFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, Rgb(r.background));
    ImGui::Begin("info", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PopStyleColor();
    const float wrap = ImGui::GetContentRegionAvail().x - 2 * kMargin;
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + kMargin, ImGui::GetCursorPosY() + kMargin));
    DrawRichDocument(r.document, *faces, *form, wrap);
    ImGui::Dummy(ImVec2(wrap, kMargin));
    if (ImGui::IsKeyPressed(ImGuiKey_Escape)) done = true;
    ImGui::End();
    if (capture) {
      form->EndFrame(&capture->pixels);
      form->DrawableSize(&capture->width, &capture->height);
      // A capture draws this one frame only; returning destroys the form.
      return;
    }
    form->EndFrame();
    // A 15 ms pause between frames keeps the loop from spinning while nothing changes.
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

}  // namespace kv::platform
