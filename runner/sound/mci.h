// The command-string device: a small interpreter of the multimedia command strings that
// games send (directly, or through the CD functions). It drives the audio CD (a drive or a
// disc image) and files opened under an alias (MIDI, MP3, WAV) on the sound device, and
// answers in the reply forms games parse: "true"/"false", "playing"/"paused"/"stopped",
// numbers, and positions as "tt:mm:ss:ff". Commands it does not know get an error reply that
// starts with "error:" and holds no digit.
#pragma once

#include <string>

namespace kv::sound {

// Runs one command and returns its reply (empty for commands that answer nothing).
std::string MciSend(const std::string& command);
// Closes every device (at the end of the game).
void MciCloseAll();

}  // namespace kv::sound
