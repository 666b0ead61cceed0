/*
 * Writes a script record: the leading 800, then the source text.
 */
#include "records.h"
#include "resources/script.h"

namespace kvgame {

void WriteScriptRecord(kv::CStream& s, const kv::CScript& r) {
  s.WriteInteger(800);
  s.WriteString(r.source_text);
}

}  // namespace kvgame
