// The debug window: a tool window beside the game with the run commands, the watches and
// the information views (global variables, one instance, all instances, messages). The
// window draws what it is given and reports the commands the developer chose.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/dialog_forms.h"

namespace kv::platform {

enum class DebugCommand {
  kRun, kPause, kStep, kRestart, kStop,
  kAddWatch, kChangeWatch, kDeleteWatch, kClearWatches, kLoadWatches, kSaveWatches,
  kExecuteCode, kSetSpeed, kShowGlobals, kShowLocals, kShowInstances, kShowMessages, kClosed,
  kSaveInfo, kPrintInfo  // of the view named by ChosenInfo()
};

struct DebugView {
  std::vector<std::pair<std::string, std::string>> watches;  // expression, value text
  std::string status[3];
  bool running = true, paused = false;
  // Information views that are open: title and text.
  std::vector<std::pair<std::string, std::string>> infos;
};

class DebugForm {
 public:
  // Null where forms cannot be shown (or, with require_display false, also offscreen).
  static std::unique_ptr<DebugForm> Open(bool require_display = true);
  ~DebugForm();
  // Draws one frame and handles the window's events; the commands chosen in it, and the
  // selected watch row (the empty last row is watches.size()).
  std::vector<DebugCommand> Frame(const DebugView& view, int* selected, FormCapture* capture = nullptr);
  // Info views closed by the developer in the last frame (by title).
  std::vector<std::string> ClosedInfos() const { return closed_; }
  // The view whose Save or Print button was used in the last frame.
  const std::string& ChosenInfo() const { return chosen_info_; }

 private:
  DebugForm() = default;
  std::unique_ptr<class FormWindow> form_;
  int selected_ = 0;
  std::vector<std::string> closed_;
  std::string chosen_info_;
};

}  // namespace kv::platform
