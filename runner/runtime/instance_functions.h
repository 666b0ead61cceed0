// Script functions of instances, rooms and events: creation, destruction, queries,
// activation, room changes and performing events.
#pragma once

#include <cstdint>
#include <functional>

namespace kv {

class CInstance;

void RegisterInstanceFunctions();

// Instance creation as scripts and actions do it: the create event runs at once.
// nullptr (after the error) when the object does not exist.
CInstance* CreateInstance(int32_t object, double x, double y);
// The same, with `before_create` run on the new instance before its create event.
CInstance* CreateInstanceWith(int32_t object, double x, double y,
                              const std::function<void(CInstance&)>& before_create);
// Changes an instance into another existing object: a new instance with all its fields
// and id takes its place, the old one is marked destroyed; with perf the old one gets its
// destroy event and the new one its create event.
void ChangeInstance(CInstance* old, int32_t object, bool perf);
// The destroy event, then the destroyed mark.
void DestroyInstance(CInstance* inst);

}  // namespace kv
