// The window's system handle. Kept apart from window.cpp: the X11 headers that SDL's
// window-manager information brings in define macros (None, Status) that clash with it.
#include "platform/window.h"  // before the X11 headers and their macros

#include <SDL.h>
#include <SDL_syswm.h>

namespace kv::platform {

uint64_t Window::NativeHandle() const {
  auto* window = static_cast<SDL_Window*>(SdlWindow());
  if (!window) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info)) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return uint64_t(info.info.x11.window);
#endif
  }
  return SDL_GetWindowID(window);
}

}  // namespace kv::platform
