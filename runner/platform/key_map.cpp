/*
 * Translates SDL keycodes into the Windows virtual-key numbers that games use, and reads or sets
 * the Num Lock bit in SDL's modifier state. Runs that are in order on both sides are mapped by
 * offset, and the other keys one by one in a switch. Any key not handled gives 0.
 */
#include "platform/key_map.h"

#include <SDL.h>

namespace kv::platform {

// The range checks come first because letters, digits and function keys each form one contiguous
// run; for example SDLK_c gives 'A' + 2 = 'C', and SDLK_F3 gives 112 + 2 = 114. F13 to F24 are
// checked as a separate run starting at 124.
int32_t VirtualKeyFromSdl(int32_t k) {
  // Letters and digits share their ASCII codes with the virtual keys (letters upper case).
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  // Digits need no offset: SDLK_5 is '5', which is already virtual key 53.
  if (k >= SDLK_0 && k <= SDLK_9) return k;
  if (k >= SDLK_F1 && k <= SDLK_F12) return 112 + (k - SDLK_F1);
  if (k >= SDLK_F13 && k <= SDLK_F24) return 124 + (k - SDLK_F13);
  switch (k) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_CLEAR: return 12;
    case SDLK_RETURN: return 13;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_SELECT: return 41;
    case SDLK_PRINTSCREEN: return 44;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_HELP: return 47;
    case SDLK_LGUI: return 91;
    case SDLK_RGUI: return 92;
    case SDLK_APPLICATION: return 93;
    case SDLK_KP_0: return 96;
    case SDLK_KP_1: return 97;
    case SDLK_KP_2: return 98;
    case SDLK_KP_3: return 99;
    case SDLK_KP_4: return 100;
    case SDLK_KP_5: return 101;
    case SDLK_KP_6: return 102;
    case SDLK_KP_7: return 103;
    case SDLK_KP_8: return 104;
    case SDLK_KP_9: return 105;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    // Keypad Enter shares 13 with the main Return key, so the two cannot be told apart from the
    // result.
    case SDLK_KP_ENTER: return 13;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_NUMLOCKCLEAR: return 144;
    case SDLK_SCROLLLOCK: return 145;
    // Window key messages name the modifier, not its side.
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LALT:
    case SDLK_RALT: return 18;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    // Any key not listed, including modifiers other than Shift, Ctrl and Alt, gives 0, the
    // header's "no such number".
    default: return 0;
  }
}

// Reads SDL's own modifier state rather than a flag kept here, so the result follows the Num Lock
// presses SDL has seen.
bool NumLockOn() { return (SDL_GetModState() & KMOD_NUM) != 0; }

// Only the Num Lock bit changes, and the other modifier bits are written back as they were read.
// SDL_SetModState alters only what SDL reports, not the keyboard itself.
void SetNumLock(bool on) {
  const SDL_Keymod m = SDL_GetModState();
  SDL_SetModState(on ? SDL_Keymod(m | KMOD_NUM) : SDL_Keymod(m & ~KMOD_NUM));
}

}  // namespace kv::platform
