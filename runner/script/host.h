// What game code reaches of the system through the runner that hosts it: file names,
// message boxes, the application title and the clipboard. The runner installs its
// platform's services at start; until then (and for any service left empty) plain
// defaults serve: Windows names mapped onto the file system as the runner maps them,
// messages on standard error, a title and a clipboard private to the process.
#pragma once

#include <string>

namespace kv {

struct ScriptHost {
  // The file-system path of a file name of game code ("" when it cannot be mapped).
  std::string (*resolve_path)(const std::string& name) = nullptr;
  bool (*file_exists)(const std::string& path) = nullptr;
  // A plain message box with an OK button.
  void (*show_message)(const std::string& text) = nullptr;
  void (*set_application_title)(const std::string& title) = nullptr;
  // The desktop clipboard; texts are the game's 8-bit strings.
  bool (*clipboard_has_text)() = nullptr;
  std::string (*clipboard_get_text)() = nullptr;
  void (*clipboard_set_text)(const std::string& text) = nullptr;
};

// Installs the services (copied; empty members take the defaults); nullptr restores the
// defaults.
void SetScriptHost(const ScriptHost* host);
// The services in use, every member set.
const ScriptHost& Host();

}  // namespace kv
