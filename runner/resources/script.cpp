/*
 * Reads a script record: version 800, then the source text.
 */
#include "resources/script.h"

#include "base/stream.h"

namespace kv {

bool CScript::Read(CStream& s) {
  source_text.clear();
  if (s.ReadInteger() != 800) return false;
  source_text = s.ReadString();
  return true;
}

}  // namespace kv
