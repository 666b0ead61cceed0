// What the interpreter needs of a running instance, and how it reaches the instances of
// the room. The runtime's CInstance derives from CInstanceBase and the runtime installs
// an InstanceWorld; until then code runs with whatever instances the caller provides.
#pragma once

#include <cstdint>
#include <vector>

#include "script/variables.h"

namespace kv {

// Scope values of variable references, and the special object arguments of functions and
// actions (object indices are 0 and above, instance ids kFirstInstanceId and above).
enum Scope : int32_t {
  kScopeSelf = -1,
  kScopeOther = -2,
  kScopeAll = -3,
  kScopeNoone = -4,
  kScopeGlobal = -5,
  kScopeUnqualified = -6,  // a plain name: a declared global, else the self instance
  kScopeLocal = -7,        // the running code's `var` variables
};
inline constexpr int32_t kFirstInstanceId = 100000;

class CInstanceBase {
 public:
  CInstanceBase() = default;
  virtual ~CInstanceBase() = default;
  CInstanceBase(const CInstanceBase&) = delete;
  CInstanceBase& operator=(const CInstanceBase&) = delete;

  CVariableList variables;   // the instance's own variables
  int32_t id = 0;            // instance id (100000 and above for room instances)
  int32_t object_index = -1; // the object it is an instance of
  bool destroyed = false;    // marked for removal: skipped by every scope lookup
};

// The room's instances as game code sees them. Implemented by the runtime.
class InstanceWorld {
 public:
  virtual ~InstanceWorld() = default;
  // The instance with that id (the first in the list), or nullptr; may be destroyed.
  virtual CInstanceBase* FindById(int32_t id) = 0;
  // The first non-destroyed instance of scope -3 (all) or of object s (0..99999, with
  // the object's descendants), or nullptr.
  virtual CInstanceBase* First(int32_t scope) = 0;
  // Every instance of scope -3 (all) or of object s (with descendants), in list order.
  // The caller skips the destroyed ones; instances stay valid until the end of the step.
  virtual void Collect(int32_t scope, std::vector<CInstanceBase*>& out) = 0;
};

// An instance's variable as game code reaches it: ids from 100000 in its own list, built-in
// ids through the built-in variable's getter (always found) or setter (false when the
// variable is read-only). Reads give false when the variable or element does not exist.
bool ReadInstanceVariable(CInstanceBase* inst, int32_t id, int64_t index, RValue& out);
bool WriteInstanceVariable(CInstanceBase* inst, int32_t id, int64_t index, const RValue& value);

// The world that scope lookups and `with` use; nullptr means no room instances.
InstanceWorld* GetInstanceWorld();
void SetInstanceWorld(InstanceWorld* world);

}  // namespace kv
