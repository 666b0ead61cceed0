/*
 * Writes a sound record; the audio bytes follow only when their presence flag is true, as a
 * length-prefixed block without compression.
 */
#include "encode.h"
#include "records.h"
#include "resources/sound.h"

namespace kvgame {

void WriteSoundRecord(kv::CStream& s, const kv::CSound& r) {
  s.WriteInteger(800);
  s.WriteInteger(r.kind);
  s.WriteString(r.file_type);
  s.WriteString(r.file_name);
  s.WriteBoolean(r.data != nullptr);
  if (r.data) WriteBlock(s, r.data->Bytes());
  s.WriteInteger(r.effects);
  s.WriteReal(r.volume);
  s.WriteReal(r.pan);
  s.WriteBoolean(r.preload);
}

}  // namespace kvgame
