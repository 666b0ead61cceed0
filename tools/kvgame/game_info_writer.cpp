#include "encode.h"
#include "records.h"
#include "resources/game_info.h"

namespace kvgame {

// The body only: the section around it (version 800 and the compressed block) is written
// by the game writer, as the loader reads it.
void WriteGameInfoRecord(kv::CStream& s, const kv::CGameInfo& r) {
  s.WriteInteger(r.background_colour);
  s.WriteBoolean(r.in_game_window);
  s.WriteString(r.caption);
  s.WriteInteger(r.left);
  s.WriteInteger(r.top);
  s.WriteInteger(r.width);
  s.WriteInteger(r.height);
  s.WriteBoolean(r.border);
  s.WriteBoolean(r.sizeable);
  s.WriteBoolean(r.top_most);
  s.WriteBoolean(r.freeze);
  WriteBlock(s, std::vector<uint8_t>(r.text.begin(), r.text.end()));
}

}  // namespace kvgame
