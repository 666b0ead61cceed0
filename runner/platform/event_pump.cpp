#include "platform/event_pump.h"

#include "base/windows_path.h"

#include <SDL.h>

#include "platform/key_map.h"
#include "platform/signals.h"

namespace kv::platform {
namespace {

InputSink* g_sink = nullptr;

int32_t ButtonNumber(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    default: return 0;
  }
}

// Typed text arrives as UTF-8; games see 8-bit characters, so only code points that fit
// one byte are passed on.
// Typed text arrives as UTF-8; the game sees its Windows-1252 characters ("€" is 128),
// and characters that code page lacks as "?".
void DeliverText(const char* text) {
  for (char c : Utf8ToCp1252(text)) g_sink->Character(uint8_t(c));
}

// Keys that produce a control character, which the window system does not report as
// text.
int32_t ControlCharacter(int32_t key) {
  switch (key) {
    case 8:
    case 9:
    case 13:
    case 27: return key;
    default: return -1;
  }
}

}  // namespace

void SetInputSink(InputSink* sink) { g_sink = sink; }

bool PumpWindowEvents() {
  // An interrupt or a termination request ends the game as the window's close does when
  // nothing handles it.
  if (TerminationRequested()) return false;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
      if (!g_sink || !g_sink->CloseButton()) open = false;
      continue;
    }
    if (!g_sink) continue;
    switch (e.type) {
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_MOVED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            g_sink->WindowGeometryChanged();
            g_sink->WindowExposed();
            break;
          case SDL_WINDOWEVENT_EXPOSED:
            g_sink->WindowExposed();
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if ((e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) &&
            (e.key.keysym.mod & KMOD_ALT)) {
          if (e.type == SDL_KEYDOWN && !e.key.repeat) g_sink->ToggleFullscreen();
          break;
        }
        const int32_t key = VirtualKeyFromSdl(e.key.keysym.sym);
        if (key == 0) break;
        if (e.type == SDL_KEYUP) {
          g_sink->KeyUp(key);
        } else {
          g_sink->KeyDown(key);
          const int32_t ch = ControlCharacter(key);
          if (ch >= 0) g_sink->Character(uint8_t(ch));
        }
        break;
      }
      case SDL_TEXTINPUT:
        DeliverText(e.text.text);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const int32_t b = ButtonNumber(e.button.button);
        if (b == 0) break;
        g_sink->MouseMoved(e.button.x, e.button.y);
        if (e.type == SDL_MOUSEBUTTONDOWN)
          g_sink->MouseDown(b);
        else
          g_sink->MouseUp(b);
        break;
      }
      case SDL_MOUSEMOTION:
        g_sink->MouseMoved(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEWHEEL:
        if (e.wheel.y != 0) g_sink->Wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? e.wheel.y < 0 : e.wheel.y > 0);
        break;
      default:
        break;
    }
  }
  return open;
}

}  // namespace kv::platform
