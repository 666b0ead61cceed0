/*
 * Script functions for instances, rooms and events, registered into the function table, all acting
 * on the running room that Runtime() returns. ForTargets is the one place that turns an object
 * argument into instances (self, other, every active instance, one id, or an object's Family
 * list), and the counting, finding and deactivation helpers build on it. Creation, copying and
 * changing all add through RunningRoom::AddInstance and then run the create event; destruction and
 * changing mark the old instance through MarkDestroyed after its destroy event.
 */
#include "runtime/instance_functions.h"

#include <string>

#include "resources/game_data.h"
#include "resources/object.h"
#include "runtime/events.h"
#include "runtime/game_loop.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {


// Rounds a script value half to even and narrows it to int32, as object indices and ids need.
int32_t Int(const RValue& v) { return int32_t(RoundHalfEven(v.Real())); }
CInstance* Inst(CInstanceBase* b) { return static_cast<CInstance*>(b); }

// The running room's instances named by obj (ids, objects with descendants, all).
template <class F>
void ForTargets(CInstanceBase* self, CInstanceBase* other, int32_t obj, F f) {
  RunningRoom* room = Runtime().room;
  if (obj == kScopeSelf) {
    if (self) f(Inst(self));
    return;
  }
  if (obj == kScopeOther) {
    if (other) f(Inst(other));
    return;
  }
  if (!room) return;
  if (obj == kScopeAll) {
    const size_t n = room->active.size();
    // n is taken first, so instances appended during f are not visited, and the size check stops
    // early if f shrinks the list.
    for (size_t i = 0; i < n && i < room->active.size(); ++i) f(room->active[i].get());
    return;
  }
  // An instance id is looked up among active instances only.
  if (obj >= kFirstInstanceId) {
    for (auto& i : room->active)
      if (i->id == obj) f(i.get());
    return;
  }
  // Any obj matching none of the branches above reaches here, and a negative one visits nothing.
  if (obj >= 0) {
    const auto& list = room->Family(obj);
    const size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) f(list[i]);
  }
}

int32_t CountTargets(CInstanceBase* self, CInstanceBase* other, int32_t obj) {
  int32_t n = 0;
  // Destroyed instances can still be in the lists, so each adds 0 rather than 1.
  ForTargets(self, other, obj, [&](CInstance* i) { n += !i->destroyed; });
  return n;
}

bool IsDescendant(int32_t object, int32_t ancestor) {
  const GameData& g = *Runtime().game;
  // The guard allows at most Count() + 1 steps, so a parent chain that loops back on itself still
  // ends with false; reaching a parent that does not exist also ends the walk.
  for (size_t guard = 0; guard <= g.objects.Count() && g.objects.Exists(object); ++guard) {
    if (object == ancestor) return true;
    object = g.objects.items[object]->parent_index;
  }
  return false;
}

int32_t RoomOrderNeighbour(int32_t r, int32_t direction) {
  const auto& order = Runtime().game->room_order;
  if (!Runtime().game->rooms.Exists(r)) return -1;
  if (direction < 0) {
    // Starts at 1 because the first room has no previous one, so a first-room r falls through to
    // -1.
    for (size_t i = 1; i < order.size(); ++i)
      if (order[i] == r) return order[i - 1];
    return -1;
  }
  // Scans i from size - 2 down to 0, so the last room never matches and gives -1. For order {3, 7,
  // 9} and r = 7 it finds i = 1 and returns 9.
  for (size_t i = order.size() - 1; i-- > 0;)
    if (order[i] == r) return order[i + 1];
  return -1;
}

void GotoNeighbour(int32_t direction) {
  RuntimeState& rt = Runtime();
  const auto& order = rt.game->room_order;
  const int32_t cur = rt.room ? rt.room->index : -1;
  // At either end of the order the room change is aborted after the error rather than asking
  // GotoRoom for room -1.
  if (direction < 0 && !order.empty() && order.front() == cur) {
    ShowError("Moving to previous room before the first room.", true);
    rt.pending_room = kRoomAbort;
    return;
  }
  if (direction > 0 && !order.empty() && order.back() == cur) {
    ShowError("Moving to next room after the last room.", true);
    rt.pending_room = kRoomAbort;
    return;
  }
  GotoRoom(RoomOrderNeighbour(cur, direction));
}

// The event of the running context as defined by the parent of its owner.
void PerformInherited(CInstanceBase* self, CInstanceBase* other) {
  const EventContext c = CurrentEvent();
  const GameData& g = *Runtime().game;
  // Runs nothing outside a valid event or for an object without a parent.
  if (c.kind < 0 || c.kind >= kEventKindCount || !g.objects.Exists(c.object)) return;
  const int32_t parent = g.objects.items[c.object]->parent_index;
  if (!g.objects.Exists(parent)) return;
  int32_t owner = -1;
  // The search starts at the parent, and owner receives the object that defines the event found,
  // which PerformEventOf is given.
  if (const CEvent* e = FindEventInherited(g, parent, c.kind, c.number, &owner))
    PerformEventOf(Inst(self), Inst(other), *e, owner, c.kind, c.number);
}

void SetDeactivation(CInstanceBase* self, CInstanceBase* other, int32_t obj, bool deactivate) {
  RunningRoom* room = Runtime().room;
  if (!room) return;
  if (deactivate) {
    ForTargets(self, other, obj, [](CInstance* i) { i->deactivated = true; });
  } else if (obj == kScopeSelf || obj == kScopeOther) {
    ForTargets(self, other, obj, [](CInstance* i) { i->deactivated = false; });
  } else {
    // Activation cannot go through ForTargets, whose all and id cases walk only the active list,
    // so the inactive list is scanned here, with IsDescendant standing in for Family.
    for (auto& i : room->inactive)
      if (obj == kScopeAll || (obj >= kFirstInstanceId && i->id == obj) || (obj >= 0 && obj < kFirstInstanceId && IsDescendant(i->object_index, obj)))
        i->deactivated = false;
  }
  // Called once, after every flag is set, for the whole batch.
  room->ApplyActivation();
}

// The signature of every registered function; the macro's argument is ignored.
#define FN(name) [](CInstanceBase* self, CInstanceBase* other, int32_t argc, RValue& r, RValue* a)
#define UNUSED (void)self; (void)other; (void)argc; (void)r; (void)a

}  // namespace

CInstance* CreateInstance(int32_t object, double x, double y) { return CreateInstanceWith(object, x, y, {}); }

CInstance* CreateInstanceWith(int32_t object, double x, double y,
                              const std::function<void(CInstance&)>& before_create) {
  RuntimeState& rt = Runtime();
  if (!rt.game->objects.Exists(object)) {
    ReportRuntimeError("Creating instance for non-existing object: " + std::to_string(object), false);
    return nullptr;
  }
  if (!rt.room) return nullptr;
  CInstance* inst = rt.room->AddInstance(object, x, y);
  // Runs before the create event, so that event already sees the fields set here.
  if (before_create) before_create(*inst);
  PerformOn(inst, kEvCreate, 0);
  return inst;
}

void ChangeInstance(CInstance* old, int32_t object, bool perf) {
  RunningRoom* room = Runtime().room;
  if (!room) return;
  // The destroy event runs while the old instance is still unmarked.
  if (perf) PerformOn(old, kEvDestroy, 0);
  CInstance* n = room->AddInstance(object, old->x, old->y);
  // CopyFrom brings over every field, id included, so both instances carry the same id until the
  // old one is marked.
  n->CopyFrom(*old);
  n->SetObject(object);
  // The destroyed flag was copied from the old instance and must not stay on the new one.
  n->destroyed = false;
  room->MarkDestroyed(old);
  if (perf) PerformOn(n, kEvCreate, 0);
}

void DestroyInstance(CInstance* inst) {
  // A null or already marked instance is ignored.
  if (!inst || inst->destroyed) return;
  PerformOn(inst, kEvDestroy, 0);
  if (Runtime().room) Runtime().room->MarkDestroyed(inst);
  else inst->destroyed = true;
}

KV_REGISTRATION void RegisterInstanceFunctions() {
  AddFunction("instance_create", FN() {
    UNUSED;
    // Arguments are x, y and the object; the result is the new id, or kScopeNoone when nothing was
    // created.
    CInstance* i = CreateInstance(Int(a[2]), a[0].Real(), a[1].Real());
    r.SetReal(i ? i->id : kScopeNoone);
  }, 3);
  AddFunction("instance_destroy", FN() { UNUSED; DestroyInstance(Inst(self)); }, 0);
  AddFunction("instance_exists", FN() { UNUSED; r.SetReal(CountTargets(self, other, Int(a[0])) > 0 ? 1 : 0); }, 1);
  AddFunction("instance_number", FN() {
    UNUSED;
    const int32_t obj = Int(a[0]);
    r.SetReal(obj == kScopeSelf || obj == kScopeOther ? (CountTargets(self, other, obj) > 0 ? 1 : 0) : CountTargets(self, other, obj));
  }, 1);
  AddFunction("instance_find", FN() {
    UNUSED;
    const int32_t obj = Int(a[0]);
    int64_t n = RoundHalfEven(a[1].Real());
    r.SetReal(kScopeNoone);
    // Self and other have no n-th member, so they always give kScopeNoone.
    if (obj == kScopeSelf || obj == kScopeOther) return;
    if (obj >= kFirstInstanceId && n != 0) return;
    int32_t found = kScopeNoone;
    ForTargets(self, other, obj, [&](CInstance* i) {
      if (found != kScopeNoone || i->destroyed) return;
      // Each non-destroyed target counts n down; with n = 1 the first passes (n becomes 0) and the
      // second matches. A negative n never reaches 0, so nothing is found.
      if (n-- == 0) found = i->id;
    });
    r.SetReal(found);
  }, 2);
  AddFunction("instance_copy", FN() {
    UNUSED;
    CInstance* src = Inst(self);
    RunningRoom* room = Runtime().room;
    if (!room) return;
    CInstance* c = room->AddInstance(src->object_index, src->x, src->y);
    const int32_t id = c->id;
    c->CopyFrom(*src);
    // CopyFrom overwrote the id with the source's, so the new instance's own id is put back.
    c->id = id;
    // A copy of an instance already destroyed carries that flag, so the room is told of it as
    // well.
    if (c->destroyed) room->MarkDestroyed(c);
    // The argument decides whether the copy gets a create event.
    if (a[0].Real() >= 0.5) PerformOn(c, kEvCreate, 0);
    r.SetReal(id);
  }, 1);
  AddFunction("instance_change", FN() {
    UNUSED;
    const int32_t obj = Int(a[0]);
    const bool perf = a[1].Real() >= 0.5;
    CInstance* old = Inst(self);
    RunningRoom* room = Runtime().room;
    if (!Runtime().game->objects.Exists(obj)) {
      ReportRuntimeError("Asking to change into non-existing object: " + std::to_string(obj), false);
      return;
    }
    if (!room) return;
    ChangeInstance(old, obj, perf);
  }, 2);
  AddFunction("instance_deactivate_all", FN() {
    UNUSED;
    RunningRoom* room = Runtime().room;
    if (!room) return;
    for (auto& i : room->active) i->deactivated = true;
    // With a true argument the calling instance stays active.
    if (a[0].Real() >= 0.5 && self) Inst(self)->deactivated = false;
    room->ApplyActivation();
  }, 1);
  AddFunction("instance_deactivate_object", FN() { UNUSED; SetDeactivation(self, other, Int(a[0]), true); }, 1);
  AddFunction("instance_activate_all", FN() { UNUSED; SetDeactivation(self, other, -3, false); }, 0);
  AddFunction("instance_activate_object", FN() { UNUSED; SetDeactivation(self, other, Int(a[0]), false); }, 1);
  AddFunction("room_goto", FN() { UNUSED; GotoRoom(Int(a[0])); }, 1);
  AddFunction("room_goto_previous", FN() { UNUSED; GotoNeighbour(-1); }, 0);
  AddFunction("room_goto_next", FN() { UNUSED; GotoNeighbour(1); }, 0);
  AddFunction("room_restart", FN() { UNUSED; if (Runtime().room) GotoRoom(Runtime().room->index); }, 0);
  AddFunction("room_previous", FN() { UNUSED; r.SetReal(RoomOrderNeighbour(Int(a[0]), -1)); }, 1);
  AddFunction("room_next", FN() { UNUSED; r.SetReal(RoomOrderNeighbour(Int(a[0]), 1)); }, 1);
  AddFunction("game_end", FN() { UNUSED; Runtime().pending_room = kRoomEndGame; }, 0);
  AddFunction("game_restart", FN() { UNUSED; Runtime().pending_room = kRoomRestart; }, 0);
  AddFunction("event_inherited", FN() { UNUSED; PerformInherited(self, other); }, 0);
  AddFunction("event_perform", FN() {
    UNUSED;
    PerformEvent(Inst(self), Inst(other), Inst(self)->object_index, Int(a[0]), Int(a[1]));
  }, 2);
  AddFunction("event_user", FN() {
    UNUSED;
    // User event n is event number n + 10 of kind kEvOther.
    PerformEvent(Inst(self), Inst(other), Inst(self)->object_index, kEvOther, Int(a[0]) + 10);
  }, 1);
  AddFunction("event_perform_object", FN() {
    UNUSED;
    // Runs the given object's event on self, not the event of self's own object.
    PerformEvent(Inst(self), Inst(other), Int(a[0]), Int(a[1]), Int(a[2]));
  }, 3);
}

}  // namespace kv
