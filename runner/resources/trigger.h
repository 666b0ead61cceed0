// Triggers: named conditions checked every step for the instances of the objects that
// have the trigger's event.
#pragma once

#include <cstdint>
#include <string>

#include <memory>

namespace kv {

class CStream;
class CCode;

class CTrigger {
 public:
  std::string name;       // used in messages
  std::string condition;  // program text whose return value decides whether it fires
  std::string constant_name;
  int32_t moment = 1;  // 0 at the step, 1 at the begin step, 2 at the end step
  std::shared_ptr<CCode> code;  // the compiled condition, once the game is prepared

  // The trigger record (the name is inside it). False on a wrong record version; damaged
  // data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
