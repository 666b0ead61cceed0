#include "platform/clipboard.h"

#include <SDL.h>

#include "base/windows_path.h"

namespace kv::platform {
namespace {

std::string g_private;
bool g_private_has_text = false;

// SDL's clipboard needs its video system, which the game window starts; the offscreen
// driver of headless runs has no clipboard of its own.
bool DesktopClipboard() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0;
}

}  // namespace

bool ClipboardHasText() {
  if (DesktopClipboard()) return SDL_HasClipboardText() == SDL_TRUE;
  return g_private_has_text;
}

std::string ClipboardText() {
  if (DesktopClipboard()) {
    char* text = SDL_GetClipboardText();
    std::string out = text ? Utf8ToCp1252(text) : std::string();
    SDL_free(text);
    return out;
  }
  return g_private;
}

void SetClipboardText(const std::string& text) {
  if (DesktopClipboard() && SDL_SetClipboardText(Cp1252ToUtf8(text).c_str()) == 0) return;
  g_private = text;
  g_private_has_text = true;
}

}  // namespace kv::platform
