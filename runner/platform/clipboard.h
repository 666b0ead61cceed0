// The desktop clipboard through SDL. Texts are the game's Windows-1252 strings; they are
// converted to and from UTF-8 here. Without a video system (headless runs, no display)
// a clipboard private to the process serves instead.
#pragma once

#include <string>

namespace kv::platform {

bool ClipboardHasText();
std::string ClipboardText();
void SetClipboardText(const std::string& text);

}  // namespace kv::platform
