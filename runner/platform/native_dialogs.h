// The desktop's own file, folder and colour dialogs (GTK 3's native file chooser, which
// goes through the desktop portal where one runs, and its colour chooser). Used when a
// desktop is there; false from Available() sends callers to the runner's own dialogs.
#pragma once

#include <string>

namespace kv::platform {

bool NativeDialogsAvailable();
// kind 0 open, 1 save, 2 folder; filter as pairs "description|pattern;pattern|..."; the
// chosen path (UTF-8), "" when cancelled.
std::string NativeFileDialog(int kind, const std::string& filter_utf8, const std::string& initial_utf8,
                             const std::string& title_utf8);
// The chosen colour as 0xBBGGRR (red in the low byte), -1 when cancelled.
int NativeColourDialog(int initial);

}  // namespace kv::platform
