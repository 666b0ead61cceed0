#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "platform/path_service.h"

namespace kv::platform {
namespace {
bool g_headless = false;
std::string g_title = "kvrun";
}  // namespace

void SetHeadless(bool headless) { g_headless = headless; }
bool IsHeadless() { return g_headless; }

bool DisplayAvailable() {
  if (g_headless) return false;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void SetApplicationTitle(const std::string& title) { g_title = title; }
const std::string& ApplicationTitle() { return g_title; }

void ShowMessage(const std::string& text) {
  std::fprintf(stderr, "%s\n", Cp1252ToUtf8(text).c_str());
  std::fflush(stderr);
  if (DisplayAvailable())
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, Cp1252ToUtf8(g_title).c_str(),
                             Cp1252ToUtf8(text).c_str(), nullptr);
}

}  // namespace kv::platform
