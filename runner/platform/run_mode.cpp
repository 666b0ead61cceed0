// The run's mode and title, kept apart from the message box itself so that a run without a
// window never loads the desktop module to ask.
#include <cstdio>
#include <cstdlib>

#include "platform/message_box.h"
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
  if (DisplayAvailable()) ShowMessageBox(ApplicationTitle(), text);
}

}  // namespace kv::platform
