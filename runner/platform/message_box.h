// Plain message boxes of the runner: the text always goes to standard error, and to a
// message box with an OK button when a display exists and the run is not headless.
#pragma once

#include <string>

namespace kv::platform {

// Headless runs and tests never open windows; dialogs take their default answer.
void SetHeadless(bool headless);
bool IsHeadless();
bool DisplayAvailable();

// The title that heads every message box (the game's file name without extension).
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

// Writes the text to standard error and, when a display exists, shows it in a box.
void ShowMessage(const std::string& text);
void ShowMessageBox(const std::string& title, const std::string& text);

}  // namespace kv::platform
