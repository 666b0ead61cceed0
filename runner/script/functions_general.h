// The math, string, random, date and general functions of game code, and the hooks by
// which the platform provides the clipboard.
#pragma once

#include <string>

namespace kv {

// Adds every function of the group to the function table (once; later calls do nothing).
// The value kind tests, `real`, `string` and `show_debug_message` come from
// RegisterScriptFunctions and are not added again.
void RegisterGeneralFunctions();

// The system clipboard as the clipboard functions reach it. Texts are the game's 8-bit
// strings; converting them for the desktop is the service's business. Until a service is
// installed the functions use a clipboard private to the runner.
struct ClipboardService {
  bool (*has_text)() = nullptr;
  std::string (*get_text)() = nullptr;
  void (*set_text)(const std::string& text) = nullptr;
};
// Installs a service (copied); nullptr goes back to the private clipboard.
void SetClipboardService(const ClipboardService* service);

}  // namespace kv
