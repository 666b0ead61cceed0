/*
 * Builds the debug tool window on a FormWindow and, on each call to Frame, draws the run menus and
 * toolbar, the watch table, the open information views and a status line with ImGui from a
 * DebugView that the caller fills. Nothing is acted on here. Each control the developer uses
 * appends a DebugCommand to the returned list, and the selected watch row is written back through
 * the caller's pointer. The titles of closed views and of the view behind Save or Print are kept
 * for ClosedInfos and ChosenInfo after Frame returns.
 */
#include "platform/forms/debug_form.h"

#include <imgui.h>

#include "platform/forms/form_window.h"

namespace kv::platform {

// A fixed 360x520 window at 10,10 rather than centred. A null from FormWindow::Create is passed on
// as null. Since the constructor is private, every DebugForm that exists has a form.
std::unique_ptr<DebugForm> DebugForm::Open(bool require_display) {
  FormWindowConfig config;
  config.caption = "Debug Information";
  config.width = 360;
  config.height = 520;
  config.centred = false;
  config.x = 10;
  config.y = 10;
  config.require_display = require_display;
  auto form = FormWindow::Create(config, nullptr);
  if (!form) return nullptr;
  std::unique_ptr<DebugForm> d(new DebugForm());
  d->form_ = std::move(form);
  return d;
}

DebugForm::~DebugForm() = default;

std::vector<DebugCommand> DebugForm::Frame(const DebugView& v, int* selected, FormCapture* capture) {
  std::vector<DebugCommand> out;
  // Cleared first so ClosedInfos reports only this frame's closes; chosen_info_ is not cleared and
  // keeps the last Save or Print title.
  closed_.clear();
  // Events are handled before drawing; a close request adds kClosed, but the frame is still drawn
  // and presented.
  form_->ProcessEvents();
  if (form_->CloseRequested()) out.push_back(DebugCommand::kClosed);
  form_->BeginFrame();
  // One undecorated ImGui window covers the whole display, so the form window itself is the debug
  // window.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("debug", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_MenuBar);
  if (ImGui::BeginMenuBar()) {
    if (ImGui::BeginMenu("Run")) {
      // Run and Step are enabled only while paused, Pause only while running unpaused, and Restart
      // and Stop whenever running; the toolbar below uses the same rules and pushes the same
      // commands.
      if (ImGui::MenuItem("Run", "Ctrl+Alt+R", false, v.running && v.paused)) out.push_back(DebugCommand::kRun);
      if (ImGui::MenuItem("Pause", "Ctrl+Alt+P", false, v.running && !v.paused)) out.push_back(DebugCommand::kPause);
      if (ImGui::MenuItem("Step", "Ctrl+Alt+S", false, v.running && v.paused)) out.push_back(DebugCommand::kStep);
      ImGui::Separator();
      if (ImGui::MenuItem("Restart", "Ctrl+Alt+N", false, v.running)) out.push_back(DebugCommand::kRestart);
      if (ImGui::MenuItem("Stop", "Alt+F4", false, v.running)) out.push_back(DebugCommand::kStop);
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Watch")) {
      if (ImGui::MenuItem("Add", "Ctrl+A")) out.push_back(DebugCommand::kAddWatch);
      if (ImGui::MenuItem("Change", "Ctrl+H")) out.push_back(DebugCommand::kChangeWatch);
      if (ImGui::MenuItem("Delete", "Delete")) out.push_back(DebugCommand::kDeleteWatch);
      if (ImGui::MenuItem("Clear", "Ctrl+C")) out.push_back(DebugCommand::kClearWatches);
      ImGui::Separator();
      if (ImGui::MenuItem("Load ...", "Ctrl+L")) out.push_back(DebugCommand::kLoadWatches);
      if (ImGui::MenuItem("Save ...", "Ctrl+S")) out.push_back(DebugCommand::kSaveWatches);
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Tools")) {
      if (ImGui::MenuItem("Execute Code ...", "Ctrl+E")) out.push_back(DebugCommand::kExecuteCode);
      if (ImGui::MenuItem("Set Speed ...")) out.push_back(DebugCommand::kSetSpeed);
      ImGui::Separator();
      if (ImGui::MenuItem("Show Global Variables")) out.push_back(DebugCommand::kShowGlobals);
      if (ImGui::MenuItem("Show Local Variables")) out.push_back(DebugCommand::kShowLocals);
      if (ImGui::MenuItem("Show Instances")) out.push_back(DebugCommand::kShowInstances);
      if (ImGui::MenuItem("Show Messages")) out.push_back(DebugCommand::kShowMessages);
      ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
  }
  // The toolbar.
  auto button = [&](const char* label, DebugCommand c, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    if (ImGui::SmallButton(label)) out.push_back(c);
    ImGui::EndDisabled();
    ImGui::SameLine();
  };
  button("Run", DebugCommand::kRun, v.running && v.paused);
  button("Pause", DebugCommand::kPause, v.running && !v.paused);
  button("Step", DebugCommand::kStep, v.running && v.paused);
  button("Restart", DebugCommand::kRestart, v.running);
  button("Stop", DebugCommand::kStop, v.running);
  ImGui::NewLine();
  button("Add", DebugCommand::kAddWatch, true);
  button("Change", DebugCommand::kChangeWatch, true);
  button("Delete", DebugCommand::kDeleteWatch, true);
  button("Clear", DebugCommand::kClearWatches, true);
  ImGui::NewLine();
  // The watches: a heading row, one row a watch and one empty row after them.
  if (ImGui::BeginTable("watches", 2, ImGuiTableFlags_Borders | ImGuiTableFlags_Resizable | ImGuiTableFlags_ScrollY,
                        ImVec2(0, 200))) {
    ImGui::TableSetupColumn("Expression");
    ImGui::TableSetupColumn("Value");
    ImGui::TableHeadersRow();
    // The loop runs to watches.size() inclusive, adding the empty row: with two watches, rows 0
    // and 1 show them, and choosing row 2 sets *selected to 2.
    for (size_t i = 0; i <= v.watches.size(); ++i) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      // The row index as ID keeps two watches with the same expression from sharing the "##w"
      // label ID.
      ImGui::PushID(int(i));
      const std::string label = i < v.watches.size() ? v.watches[i].first : std::string();
      if (ImGui::Selectable((label + "##w").c_str(), *selected == int(i), ImGuiSelectableFlags_SpanAllColumns |
                                                                              ImGuiSelectableFlags_AllowDoubleClick)) {
        *selected = int(i);
        // A double click both selects the row and asks for kChangeWatch.
        if (ImGui::IsMouseDoubleClicked(0)) out.push_back(DebugCommand::kChangeWatch);
      }
      ImGui::PopID();
      ImGui::TableSetColumnIndex(1);
      if (i < v.watches.size()) ImGui::TextUnformatted(v.watches[i].second.c_str());
    }
    ImGui::EndTable();
  }
  // The open information views.
  for (const auto& [title, text] : v.infos) {
    bool open = true;
    // The header's close box clears open; the view is still drawn this frame, and its title goes
    // to closed_ for the caller to drop from infos.
    if (ImGui::CollapsingHeader(title.c_str(), &open, ImGuiTreeNodeFlags_DefaultOpen)) {
      ImGui::PushID(title.c_str());
      if (ImGui::SmallButton("Save")) {
        out.push_back(DebugCommand::kSaveInfo);
        // The title is recorded so the caller can tell, through ChosenInfo, which view the
        // kSaveInfo or kPrintInfo command is for.
        chosen_info_ = title;
      }
      ImGui::SameLine();
      if (ImGui::SmallButton("Print")) {
        out.push_back(DebugCommand::kPrintInfo);
        chosen_info_ = title;
      }
      ImGui::PopID();
      ImGui::BeginChild(title.c_str(), ImVec2(0, 140), true, ImGuiWindowFlags_HorizontalScrollbar);
      ImGui::TextUnformatted(text.c_str());
      ImGui::EndChild();
    }
    if (!open) closed_.push_back(title);
  }
  // The status bar.
  ImGui::Separator();
  // The first two status texts are left-aligned in 8-character fields.
  ImGui::Text("%-8s %-8s %s", v.status[0].c_str(), v.status[1].c_str(), v.status[2].c_str());
  ImGui::End();
  // With a capture, the frame's pixels and the drawable size are read into it as well as
  // presented.
  if (capture) {
    form_->EndFrame(&capture->pixels);
    form_->DrawableSize(&capture->width, &capture->height);
  } else {
    form_->EndFrame();
  }
  return out;
}

}  // namespace kv::platform
