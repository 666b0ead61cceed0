// The sound and CD functions of game code, and the command-string function.
#pragma once

namespace kv {

void RegisterSoundFunctions();
// sound_add, sound_replace, sound_delete, sound_discard, sound_restore and the queries.
void RegisterSoundResourceFunctions();

}  // namespace kv
