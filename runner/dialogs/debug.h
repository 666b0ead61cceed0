// Debug mode: the debug window's watches, information texts and commands. The window is
// shown beside the game when it runs in debug mode with a display; headless runs keep
// debug mode's messages on standard output and show no window.
#pragma once

#include <string>
#include <vector>

#include "script/value.h"

namespace kv::dialogs {

// A value as the debug window shows it: whole numbers as integers, others with the fewest
// of 2, 4, 6 or 8 decimals that hold them, else 10.
std::string DebugValueText(const RValue& v);
// "name:" padded with blanks to 20 characters, the value, CR LF.
std::string VariableLine(const std::string& name, const RValue& v);

// The texts of the information views.
std::string GlobalVariablesText();
std::string InstancesText();
// The instance whose id is `id`, or (id -1) whose object is called `name`.
std::string LocalVariablesText(int32_t id, const std::string& name);
// The value text of a watch expression ("COMPILE ERROR", "ERROR").
std::string WatchValue(const std::string& expression);

// The window: opened at start in debug mode (when windows can be shown).
void OpenDebugWindow();
bool DebugWindowOpen();
// After every step: the watches and views are brought up to date and the window's
// commands are carried out.
void DebugUpdate();
// While the game is paused from the window: handles the window until it runs again (true)
// or the game ends (false). Single steps run from here.
bool DebugWhilePaused(void (*single_step)());
void CloseDebugWindow();
// A line of show_debug_message for the messages view.
void DebugMessage(const std::string& line);

// The text as a PDF document of plain pages (Courier, 60 lines a page, the title at the
// top of the first): the debug views' Print, where a printer may be absent.
std::string TextPdf(const std::string& title, const std::string& text);

// The watches (tests).
std::vector<std::string>& Watches();

}  // namespace kv::dialogs
