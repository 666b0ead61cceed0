/*
 * Reads one trigger record into the fields, resetting them first so that a wrong version leaves
 * every default.
 */
#include "resources/trigger.h"

#include "base/stream.h"

namespace kv {

bool CTrigger::Read(CStream& s) {
  *this = CTrigger{};
  if (s.ReadInteger() != 800) return false;
  name = s.ReadString();
  condition = s.ReadString();
  moment = s.ReadInteger();
  constant_name = s.ReadString();
  return true;
}

}  // namespace kv
