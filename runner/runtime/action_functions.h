// The action functions (action_...) that drag-and-drop actions call.
#pragma once

namespace kv {

void RegisterActionFunctions();

}  // namespace kv
