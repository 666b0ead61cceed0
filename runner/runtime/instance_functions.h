// Script functions of instances, rooms and events: creation, destruction, queries,
// activation, room changes and performing events.
#pragma once

#include <cstdint>

namespace kv {

class CInstance;

void RegisterInstanceFunctions();

// Instance creation as scripts and actions do it: the create event runs at once.
// nullptr (after the error) when the object does not exist.
CInstance* CreateInstance(int32_t object, double x, double y);
// The destroy event, then the destroyed mark.
void DestroyInstance(CInstance* inst);

}  // namespace kv
