// The script, time line, object and room functions: queries and setters of the records,
// code added to events and moments (compiled as at load), parents changed without cycles,
// instances and tiles added to room resources.
#include <algorithm>
#include <memory>
#include <string>

#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/timeline.h"
#include "runtime/events.h"
#include "runtime/resource_functions.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/interpreter.h"

namespace kv {
namespace {

// Short aliases of the argument conversions, so the handler lines below stay compact.
constexpr auto I = arg::Whole;
constexpr auto I32 = arg::Int32;
constexpr auto R = arg::Real;
using arg::Flag;

// Every script function is a captureless lambda of this shape: the self and other instances, the
// argument count, the result slot r and the argument array a. UNUSED_ARGS silences
// unused-parameter warnings, since most handlers read only some of these.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

// Null before a game is loaded; every lookup below checks it before touching a table.
GameData* Game() { return Runtime().game; }

// Resolves a script value to the table entry at that whole-number index, through the table's Get.
template <class T>
T* At(ResourceTable<T>& t, const RValue& v) {
  return t.Get(I(v));
}

// The three lookups give null when no game is loaded, so handlers treat "no game" and "no such
// resource" alike.
CObject* ObjectAt(const RValue& v) { return Game() ? At(Game()->objects, v) : nullptr; }
CTimeLine* TimeLineAt(const RValue& v) { return Game() ? At(Game()->timelines, v) : nullptr; }
CRoom* RoomAt(const RValue& v) { return Game() ? At(Game()->rooms, v) : nullptr; }

// The new index is the old count, so the generated name matches its slot: a table of 5 entries
// gets index 5, named prefix plus "5". Items and names grow together, which keeps both vectors the
// same length.
template <class T>
int32_t AppendSlot(ResourceTable<T>& t, const char* prefix, std::unique_ptr<T> item) {
  const size_t index = t.Count();
  t.items.push_back(std::move(item));
  t.names.push_back(prefix + std::to_string(index));
  return int32_t(index);
}

// Gives "<undefined>" when there is no table or when the table's Exists rejects the index.
template <class T>
void SetName(RValue& r, ResourceTable<T>* t, const RValue& v) {
  const int64_t i = I(v);
  r.SetString(t && t->Exists(i) ? std::string_view(t->names[size_t(i)]) : "<undefined>");
}

// Objects changed at run time: the per-event object lists, and the room's family lists
// (parents may have changed).
void ObjectsChanged() {
  // Without a game there are no lists to rebuild.
  if (!Game()) return;
  // Rebuilt so that new or changed events are dispatched, and so that instances are regrouped
  // under changed parents.
  GameEventLists().Build(*Game());
  if (RunningRoom* room = Runtime().room) room->RebuildLists();
}

// A code action holding `code`, prepared as at load; false after the fatal error.
bool MakeCodeAction(const std::string& code, CAction* out) {
  CAction a;
  a.kind = kActionCode;
  a.exe_kind = 2;
  a.argument_count = 1;
  a.argument_kinds[0] = 1;
  a.arguments[0] = code;
  if (!PrepareAction(a)) return false;
  *out = std::move(a);
  return true;
}

// The event gets a new action list: the old one may be running, so it is kept to the end
// of the step.
void ReplaceActions(CEvent& e, std::vector<CAction> actions) {
  RetireActions(std::move(e.actions));
  e.actions = std::move(actions);
}

// Finds only the object's own event of that kind and number, not an inherited one. Gives null for
// an out-of-range kind, a missing number or an empty entry.
CEvent* OwnEvent(CObject& o, int64_t kind, int64_t number) {
  if (kind < 0 || kind >= kEventKindCount) return nullptr;
  for (REventEntry& e : o.events[size_t(kind)])
    if (e.number == number && e.event) return e.event.get();
  return nullptr;
}

// Whether `ancestor` is the object itself or lies on its parent chain.
bool IsSelfOrAncestor(const GameData& g, int64_t object, int64_t ancestor) {
  int64_t cur = object;
  // The walk stops at any index Exists rejects, such as a parent of -1. The guard caps it at
  // Count()+1 steps, so even a cyclic chain ends. Example: 2's parent is 1 and 1's parent is 0;
  // asking (2, 0) visits 2, 1, 0 and returns true.
  for (size_t guard = 0; guard <= g.objects.Count() && g.objects.Exists(cur); ++guard) {
    if (cur == ancestor) return true;
    cur = g.objects.items[size_t(cur)]->parent_index;
  }
  return false;
}

// a[0] is the room, which the caller resolves; a[1] to a[8] are background, left, top, width,
// height, x, y and depth. The id comes from the counter RunningRoom keeps, incremented before use,
// so it is one above the last id given.
int32_t AddTile(CRoom* room, const RValue* a, double xs, double ys, double alpha) {
  RTile t;
  t.background = I32(a[1]);
  t.left = I32(a[2]);
  t.top = I32(a[3]);
  t.width = I32(a[4]);
  t.height = I32(a[5]);
  t.x = R(a[6]);
  t.y = R(a[7]);
  t.depth = R(a[8]);
  t.xscale = xs;
  t.yscale = ys;
  t.alpha = alpha;
  t.blend = 0xFFFFFF;
  t.visible = true;
  t.id = ++RunningRoom::LastTileId();
  room->tiles.push_back(t);
  return t.id;
}

}  // namespace

// Each entry gives the script name, its handler and its argument count. script_execute is
// registered with -1 and checks argc itself.
KV_REGISTRATION void RegisterGameResourceFunctions() {
  // ---- scripts ----
  AddFunction("script_exists", HANDLER { UNUSED_ARGS; r.SetReal(ScriptTable::Exists(I32(a[0])) ? 1 : 0); }, 1);
  // script_get_name and script_name share one handler.
  AddFunction("script_get_name", HANDLER { UNUSED_ARGS; r.SetString(ScriptTable::Name(I32(a[0]))); }, 1);
  AddFunction("script_name", HANDLER { UNUSED_ARGS; r.SetString(ScriptTable::Name(I32(a[0]))); }, 1);
  // An empty string when no game is loaded or the script does not exist.
  AddFunction("script_get_text", HANDLER {
    UNUSED_ARGS;
    const CScript* s = Game() ? Game()->scripts.Get(I(a[0])) : nullptr;
    r.SetString(s ? std::string_view(s->source_text) : std::string_view());
  }, 1);
  // Arguments after the script id are passed on, at most 15 of them. When the call fails, the
  // recorded error text is read and the error state cleared before it is reported again, so the
  // caller sees one runtime error.
  AddFunction("script_execute", HANDLER {
    UNUSED_ARGS;
    if (argc < 1) return;
    const int32_t id = I32(a[0]);
    if (!ScriptTable::Exists(id)) return ReportRuntimeError("Trying to execute non-existing script.", false);
    RValue value;
    if (CallScriptById(id, self, other, std::min(argc - 1, 15), a + 1, value)) {
      r = std::move(value);
      return;
    }
    std::string text = RecordedErrorText();
    ClearErrorState();
    ReportRuntimeError(text, false);
  }, -1);

  // ---- time lines ----
  AddFunction("timeline_exists", HANDLER { UNUSED_ARGS; r.SetReal(TimeLineAt(a[0]) ? 1 : 0); }, 1);
  AddFunction("timeline_get_name", HANDLER { UNUSED_ARGS; SetName(r, Game() ? &Game()->timelines : nullptr, a[0]); }, 1);
  AddFunction("timeline_name", HANDLER { UNUSED_ARGS; SetName(r, Game() ? &Game()->timelines : nullptr, a[0]); }, 1);
  // Gives -1 without a game. Otherwise it appends an empty time line.
  AddFunction("timeline_add", HANDLER {
    UNUSED_ARGS;
    r.SetReal(Game() ? AppendSlot(Game()->timelines, "__newtimeline", std::make_unique<CTimeLine>()) : -1);
  }, 0);
  // The moments' actions are retired first because one of them may be running. Then the slot and
  // its name are emptied; the index stays taken.
  AddFunction("timeline_delete", HANDLER {
    UNUSED_ARGS;
    CTimeLine* t = TimeLineAt(a[0]);
    if (!t) return ReportRuntimeError("Trying to delete non-existing timeline.", false);
    for (auto& e : t->moment_events)
      if (e) RetireActions(std::move(e->actions));
    Game()->timelines.items[size_t(I(a[0]))].reset();
    Game()->timelines.names[size_t(I(a[0]))].clear();
    r.SetReal(1);
  }, 1);
  // Keeps the time line itself but drops every moment. A missing time line is ignored.
  AddFunction("timeline_clear", HANDLER {
    UNUSED_ARGS;
    CTimeLine* t = TimeLineAt(a[0]);
    if (!t) return;
    for (auto& e : t->moment_events)
      if (e) RetireActions(std::move(e->actions));
    t->moment_steps.clear();
    t->moment_events.clear();
  }, 1);
  // moment_steps and moment_events are parallel vectors, so both are erased at the same position.
  // Only the first moment with that step is removed.
  AddFunction("timeline_moment_clear", HANDLER {
    UNUSED_ARGS;
    CTimeLine* t = TimeLineAt(a[0]);
    if (!t) return;
    const int64_t step = I(a[1]);
    for (size_t m = 0; m < t->moment_steps.size(); ++m)
      if (t->moment_steps[m] == step) {
        if (t->moment_events[m]) RetireActions(std::move(t->moment_events[m]->actions));
        t->moment_steps.erase(t->moment_steps.begin() + long(m));
        t->moment_events.erase(t->moment_events.begin() + long(m));
        return;
      }
  }, 2);
  // moment_steps is kept ascending. The scan stops at the first step that is not smaller. Example:
  // with steps [10, 30], step 20 stops at m=1 and is inserted there, giving [10, 20, 30]; step 30
  // also stops at m=1 and appends to that moment. The code is compiled before anything is
  // inserted, so a failed compile leaves the time line unchanged.
  AddFunction("timeline_moment_add", HANDLER {
    UNUSED_ARGS;
    CTimeLine* t = TimeLineAt(a[0]);
    if (!t) return;
    const int32_t step = I32(a[1]);
    size_t m = 0;
    while (m < t->moment_steps.size() && t->moment_steps[m] < step) ++m;
    CAction action;
    if (!MakeCodeAction(a[2].String(), &action)) return;
    if (m == t->moment_steps.size() || t->moment_steps[m] != step) {
      t->moment_steps.insert(t->moment_steps.begin() + long(m), step);
      t->moment_events.insert(t->moment_events.begin() + long(m), std::make_unique<CEvent>());
    }
    CEvent& e = *t->moment_events[m];
    std::vector<CAction> actions = e.actions;
    actions.push_back(std::move(action));
    ReplaceActions(e, std::move(actions));
  }, 3);

  // ---- objects ----
  AddFunction("object_exists", HANDLER { UNUSED_ARGS; r.SetReal(ObjectAt(a[0]) ? 1 : 0); }, 1);
  AddFunction("object_get_name", HANDLER { UNUSED_ARGS; SetName(r, Game() ? &Game()->objects : nullptr, a[0]); }, 1);
  AddFunction("object_name", HANDLER { UNUSED_ARGS; SetName(r, Game() ? &Game()->objects : nullptr, a[0]); }, 1);
#define OBJECT_GETTER(name, expr)                 \
  AddFunction(name, HANDLER {                     \
    UNUSED_ARGS;                                  \
    const CObject* o = ObjectAt(a[0]);            \
    r.SetReal(o ? double(expr) : -1.0);           \
  }, 1)
  // Each getter returns -1 for a missing object; flags come back as 1 or 0.
  OBJECT_GETTER("object_get_sprite", o->sprite_index);
  OBJECT_GETTER("object_get_depth", o->depth);
  OBJECT_GETTER("object_get_mask", o->mask_index);
  OBJECT_GETTER("object_get_parent", o->parent_index);
  OBJECT_GETTER("object_get_solid", o->solid ? 1 : 0);
  OBJECT_GETTER("object_get_visible", o->visible ? 1 : 0);
  OBJECT_GETTER("object_get_persistent", o->persistent ? 1 : 0);
#undef OBJECT_GETTER
// The setters silently ignore a missing object. They change only the record and rebuild no lists.
#define OBJECT_SETTER(name, stmt)        \
  AddFunction(name, HANDLER {            \
    UNUSED_ARGS;                         \
    if (CObject* o = ObjectAt(a[0])) {   \
      stmt;                              \
    }                                    \
  }, 2)
  OBJECT_SETTER("object_set_sprite", o->sprite_index = I32(a[1]));
  OBJECT_SETTER("object_set_depth", o->depth = I32(a[1]));
  OBJECT_SETTER("object_set_mask", o->mask_index = I32(a[1]));
  OBJECT_SETTER("object_set_solid", o->solid = Flag(a[1]));
  OBJECT_SETTER("object_set_visible", o->visible = Flag(a[1]));
  OBJECT_SETTER("object_set_persistent", o->persistent = Flag(a[1]));
#undef OBJECT_SETTER
  // The walk starts at the parent, so an object is never its own ancestor. The result is -1 for a
  // missing object and 0 when the target is not on the chain.
  AddFunction("object_is_ancestor", HANDLER {
    UNUSED_ARGS;
    const CObject* o = ObjectAt(a[0]);
    if (!o) return r.SetReal(-1);
    const GameData& g = *Game();
    const int64_t target = I(a[1]);
    int64_t cur = o->parent_index;
    for (size_t guard = 0; guard <= g.objects.Count() && g.objects.Exists(cur); ++guard) {
      if (cur == target) return r.SetReal(1);
      cur = g.objects.items[size_t(cur)]->parent_index;
    }
    r.SetReal(0);
  }, 2);
  // A negative parent clears the link. Otherwise the object must not already lie on the new
  // parent's chain. Example: 1's parent is 0; setting 0's parent to 1 walks from 1 to 0, finds 0,
  // and is refused as a cycle.
  AddFunction("object_set_parent", HANDLER {
    UNUSED_ARGS;
    CObject* o = ObjectAt(a[0]);
    if (!o) return;
    const int64_t parent = I(a[1]);
    if (parent < 0) {
      o->parent_index = -1;
    } else {
      if (!Game()->objects.Exists(parent)) return ReportRuntimeError("Setting a non-existing parent.", false);
      if (IsSelfOrAncestor(*Game(), parent, I(a[0])))
        return ReportRuntimeError("Creating a cycle in the parent relation.", false);
      o->parent_index = int32_t(parent);
    }
    ObjectsChanged();
  }, 2);
  // The lists are rebuilt so the new, still empty object is known to them.
  AddFunction("object_add", HANDLER {
    UNUSED_ARGS;
    if (!Game()) return r.SetReal(-1);
    r.SetReal(AppendSlot(Game()->objects, "__newobject", std::make_unique<CObject>()));
    ObjectsChanged();
  }, 0);
  AddFunction("object_delete", HANDLER {
    UNUSED_ARGS;
    CObject* o = ObjectAt(a[0]);
    if (!o) return ReportRuntimeError("Trying to delete non-existing object.", false);
    // Its actions may be running: they stay until the step ends.
    for (auto& list : o->events)
      for (REventEntry& e : list)
        if (e.event) RetireActions(std::move(e.event->actions));
    Game()->objects.items[size_t(I(a[0]))].reset();
    Game()->objects.names[size_t(I(a[0]))].clear();
    ObjectsChanged();
    r.SetReal(1);
  }, 1);
  // Empties the object's own event but keeps its entry. A missing event changes nothing, yet the
  // lists are still rebuilt.
  AddFunction("object_event_clear", HANDLER {
    UNUSED_ARGS;
    CObject* o = ObjectAt(a[0]);
    if (!o) return;
    if (CEvent* e = OwnEvent(*o, I(a[1]), I(a[2]))) ReplaceActions(*e, {});
    ObjectsChanged();
  }, 3);
  // kind must be a valid event kind and number must fit in int32. GetOrCreateEvent makes the event
  // when it does not exist, and the code is compiled before that happens.
  AddFunction("object_event_add", HANDLER {
    UNUSED_ARGS;
    CObject* o = ObjectAt(a[0]);
    const int64_t kind = I(a[1]), number = I(a[2]);
    if (!o || kind < 0 || kind >= kEventKindCount || number < 0 || number > INT32_MAX) return;
    CAction action;
    if (!MakeCodeAction(a[3].String(), &action)) return;
    CEvent& e = o->GetOrCreateEvent(int32_t(kind), int32_t(number));
    std::vector<CAction> actions = e.actions;
    actions.push_back(std::move(action));
    ReplaceActions(e, std::move(actions));
    ObjectsChanged();
  }, 4);

  // ---- rooms ----
  AddFunction("room_exists", HANDLER { UNUSED_ARGS; r.SetReal(RoomAt(a[0]) ? 1 : 0); }, 1);
  AddFunction("room_get_name", HANDLER { UNUSED_ARGS; SetName(r, Game() ? &Game()->rooms : nullptr, a[0]); }, 1);
  AddFunction("room_name", HANDLER { UNUSED_ARGS; SetName(r, Game() ? &Game()->rooms : nullptr, a[0]); }, 1);
// Changes the room record in the game data; a missing room is ignored. Inside the lambda, `return`
// leaves the whole handler.
#define ROOM_SETTER(name, argc_, stmt)   \
  AddFunction(name, HANDLER {            \
    UNUSED_ARGS;                         \
    if (CRoom* rm = RoomAt(a[0])) {      \
      stmt;                              \
    }                                    \
  }, argc_)
  ROOM_SETTER("room_set_width", 2, rm->width = I32(a[1]));
  ROOM_SETTER("room_set_height", 2, rm->height = I32(a[1]));
  ROOM_SETTER("room_set_caption", 2, rm->caption = a[1].String());
  ROOM_SETTER("room_set_persistent", 2, rm->persistent = Flag(a[1]));
  ROOM_SETTER("room_set_code", 2, rm->creation_code = a[1].String());
  ROOM_SETTER("room_set_background_color", 3, {
    rm->background_colour = I32(a[1]);
    rm->show_background_colour = Flag(a[2]);
  });
  // An out-of-range layer index is ignored. The scales are always reset to 1.
  ROOM_SETTER("room_set_background", 12, {
    const int64_t bind = I(a[1]);
    if (bind < 0 || bind >= CRoom::kLayerCount) return;
    CBack& b = rm->backgrounds[size_t(bind)];
    b.visible = Flag(a[2]);
    b.foreground = Flag(a[3]);
    b.index = I32(a[4]);
    b.x = R(a[5]);
    b.y = R(a[6]);
    b.htiled = Flag(a[7]);
    b.vtiled = Flag(a[8]);
    b.hspeed = R(a[9]);
    b.vspeed = R(a[10]);
    b.alpha = R(a[11]);
    b.xscale = b.yscale = 1;
  });
  // An out-of-range view index is ignored.
  ROOM_SETTER("room_set_view", 16, {
    const int64_t vind = I(a[1]);
    if (vind < 0 || vind >= CRoom::kViewCount) return;
    CView& v = rm->views[size_t(vind)];
    v.visible = Flag(a[2]);
    v.xview = I32(a[3]);
    v.yview = I32(a[4]);
    v.wview = I32(a[5]);
    v.hview = I32(a[6]);
    v.xport = I32(a[7]);
    v.yport = I32(a[8]);
    v.wport = I32(a[9]);
    v.hport = I32(a[10]);
    v.hborder = I32(a[11]);
    v.vborder = I32(a[12]);
    v.hspeed = I32(a[13]);
    v.vspeed = I32(a[14]);
    v.object = I32(a[15]);
  });
  ROOM_SETTER("room_set_view_enabled", 2, rm->views_enabled = Flag(a[1]));
#undef ROOM_SETTER
  AddFunction("room_add", HANDLER {
    UNUSED_ARGS;
    r.SetReal(Game() ? AppendSlot(Game()->rooms, "__newroom", std::make_unique<CRoom>()) : -1);
  }, 0);
  // The copy gets a new slot and a name built from its index.
  AddFunction("room_duplicate", HANDLER {
    UNUSED_ARGS;
    const CRoom* rm = RoomAt(a[0]);
    if (!rm) return ReportRuntimeError("Trying to duplicate non-existing room.", false);
    r.SetReal(AppendSlot(Game()->rooms, "__newroom", std::make_unique<CRoom>(*rm)));
  }, 1);
  // The target may be an empty slot, which then gets a fresh record. The source is copied in full
  // before the target changes. Assigning a room to itself does nothing.
  AddFunction("room_assign", HANDLER {
    UNUSED_ARGS;
    const CRoom* from = RoomAt(a[1]);
    const int64_t to = I(a[0]);
    if (!from || to < 0 || uint64_t(to) >= Game()->rooms.Count())
      return ReportRuntimeError("Error assigning a room.", false);
    auto& slot = Game()->rooms.items[size_t(to)];
    if (slot.get() == from) return;
    CRoom copy = *from;
    if (!slot) slot = std::make_unique<CRoom>();
    *slot = std::move(copy);
  }, 2);
  // Gives -1 for a missing room. The id comes from the shared counter, like tile ids.
  AddFunction("room_instance_add", HANDLER {
    UNUSED_ARGS;
    CRoom* rm = RoomAt(a[0]);
    if (!rm) return r.SetReal(-1);
    RRoomInstance ri;
    ri.x = R(a[1]);
    ri.y = R(a[2]);
    ri.object_index = I32(a[3]);
    ri.id = ++RunningRoom::LastInstanceId();
    rm->instances.push_back(ri);
    r.SetReal(ri.id);
  }, 4);
  AddFunction("room_instance_clear", HANDLER {
    UNUSED_ARGS;
    if (CRoom* rm = RoomAt(a[0])) rm->instances.clear();
  }, 1);
  // The background check comes first and reports an error even if the room is missing; a missing
  // room alone gives -1 silently.
  static constexpr auto tile = [](RValue& r, RValue* a, double xs, double ys, double alpha) {
    if (!Game() || !Game()->backgrounds.Exists(I(a[1]))) {
      ReportRuntimeError("Background does not exist.", false);
      return r.SetReal(-1);
    }
    CRoom* rm = RoomAt(a[0]);
    r.SetReal(rm ? AddTile(rm, a, xs, ys, alpha) : -1);
  };
  // The plain form uses unit scale and full alpha.
  AddFunction("room_tile_add", HANDLER { UNUSED_ARGS; tile(r, a, 1, 1, 1); }, 9);
  AddFunction("room_tile_add_ext", HANDLER { UNUSED_ARGS; tile(r, a, R(a[9]), R(a[10]), R(a[11])); }, 12);
  AddFunction("room_tile_clear", HANDLER {
    UNUSED_ARGS;
    if (CRoom* rm = RoomAt(a[0])) rm->tiles.clear();
  }, 1);
}

}  // namespace kv
