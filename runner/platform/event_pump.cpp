#include "platform/event_pump.h"

#include <SDL.h>

namespace kv::platform {

bool PumpWindowEvents() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
      open = false;
  }
  return open;
}

}  // namespace kv::platform
