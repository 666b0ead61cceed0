#include "platform/message_box.h"

#include <SDL.h>

#include "platform/path_service.h"

namespace kv::platform {

// Plain message boxes of the runner: ShowMessage writes the text to standard error and
// comes here for a box with an OK button when a display exists and the run is not headless.
void ShowMessageBox(const std::string& title, const std::string& text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, Cp1252ToUtf8(title).c_str(),
                           Cp1252ToUtf8(text).c_str(), nullptr);
}

}  // namespace kv::platform
