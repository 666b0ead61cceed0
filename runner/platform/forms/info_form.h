// The game information window: a rich-text document (runs of text with their font, size,
// style and colour, in paragraphs with their alignment) shown in a scrollable view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/dialog_forms.h"

namespace kv::platform {

struct RichRun {
  std::string text;           // UTF-8; "\t" for tabs
  std::string font = "Arial";
  double points = 12;
  bool bold = false, italic = false, underline = false;
  uint32_t colour = 0;        // 0xRRGGBB
};

struct RichParagraph {
  int align = 0;  // 0 left, 1 centre, 2 right, 3 justified (shown left)
  std::vector<RichRun> runs;
};

struct RichDocument {
  std::vector<RichParagraph> paragraphs;
};

struct InfoFormRequest {
  RichDocument document;
  std::string caption = "Game Information";
  int left = -1, top = -1, width = 600, height = 400;
  bool border = true;
  uint32_t background = 0xFFFFFF;  // 0xRRGGBB
};

class FormWindow;
struct FormWindowConfig;

// The faces a document needs, added to a form's configuration; then, once the form
// exists, the document drawn in the current ImGui window at its cursor, wrapped to `wrap`
// pixels, with the form's faces (a scrolling view when placed in a child window).
struct RichFaces;
std::shared_ptr<RichFaces> AddDocumentFaces(const RichDocument& document, FormWindowConfig* config);
void DrawRichDocument(const RichDocument& document, const RichFaces& faces, const FormWindow& form, float wrap);

// Shows the document until the window is closed (Escape also closes it).
void ShowInfoForm(const InfoFormRequest& request, FormCapture* capture = nullptr);

}  // namespace kv::platform
