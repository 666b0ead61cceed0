/*
 * Reads the game-information body field by field after a reset. The document block's bytes are
 * copied into text as they are, with no decoding.
 */
#include "resources/game_info.h"

#include "base/stream.h"

namespace kv {

bool CGameInfo::Read(CStream& s) {
  Reset();
  background_colour = s.ReadInteger();
  in_game_window = s.ReadBoolean();
  caption = s.ReadString();
  left = s.ReadInteger();
  top = s.ReadInteger();
  width = s.ReadInteger();
  height = s.ReadInteger();
  border = s.ReadBoolean();
  sizeable = s.ReadBoolean();
  top_most = s.ReadBoolean();
  freeze = s.ReadBoolean();
  auto doc = s.ReadBlock();
  text.assign(reinterpret_cast<const char*>(doc->Data()), doc->Size());
  return true;
}

}  // namespace kv
