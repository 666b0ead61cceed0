/*
 * Prepares a loaded game for running, one step per function, each stopping at its first failure.
 * PrepareConstants points a resource-name lookup at the game and then evaluates the constants. The
 * other steps compile trigger conditions and scripts, and prepare the actions of time line moments
 * and object events. Before each event is prepared, CurrentEvent is set to that event's kind,
 * number and owner, and it is reset after a complete pass.
 */
#include "runtime/prepare.h"

#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/script.h"
#include "resources/timeline.h"
#include "resources/trigger.h"
#include "runtime/events.h"
#include "runtime/game_loop.h"
#include "runtime/instance.h"
#include "runtime/runtime_state.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

// The game the name lookup searches. It is set by PrepareConstants and kept as a plain pointer, so
// that game must stay alive while code names resources.
const GameData* g_names = nullptr;

// A linear search that skips empty slots; the first slot with the name wins.
template <class T>
bool FindName(const ResourceTable<T>& t, std::string_view name, int32_t& index) {
  for (size_t i = 0; i < t.Count(); ++i)
    if (t.items[i] && t.names[i] == name) {
      index = int32_t(i);
      return true;
    }
  return false;
}

// Resource names stand for their index in code, in this order of kinds.
bool LookupResourceName(std::string_view name, int32_t& index) {
  const GameData* g = g_names;
  if (!g) return false;
  // Kinds are tried in a fixed order and the first match wins. A name used by both an object and a
  // sprite gives the object's index.
  if (FindName(g->objects, name, index) || FindName(g->sprites, name, index) ||
      FindName(g->sounds, name, index) || FindName(g->backgrounds, name, index) ||
      FindName(g->paths, name, index) || FindName(g->fonts, name, index) ||
      FindName(g->timelines, name, index) || FindName(g->scripts, name, index) ||
      FindName(g->rooms, name, index))
    return true;
  // Triggers are searched last and match on their constant name, not their resource name.
  for (size_t i = 0; i < g->triggers.size(); ++i)
    if (g->triggers[i] && g->triggers[i]->constant_name == name) {
      index = int32_t(i);
      return true;
    }
  return false;
}

}  // namespace

bool PrepareConstants(GameData& game) {
  g_names = &game;
  SetResourceNameLookup(&LookupResourceName);
  // A temporary instance serves as self while the constants are evaluated.
  CInstance temp(0, 0, 0, 0);
  return PrepareGameConstants(game.constants, &temp);
}

bool PrepareTriggers(GameData& game) {
  for (auto& t : game.triggers) {
    if (!t) continue;
    auto code = std::make_shared<CCode>(t->condition, CodeKind::kProgram);
    if (!code->Compile()) {
      // The recorded error text is copied into the message before the error state is cleared.
      std::string msg = "COMPILATION ERROR in condition of trigger " + t->name + "\r" + RecordedErrorText();
      ClearErrorState();
      ShowError(msg, true);
      return false;
    }
    t->code = std::move(code);
  }
  return true;
}

bool PrepareScripts(GameData& game) {
  // All scripts are defined before any is compiled; empty script slots are left out.
  ScriptTable::Clear();
  for (size_t i = 0; i < game.scripts.Count(); ++i)
    if (game.scripts.items[i])
      ScriptTable::Define(int32_t(i), game.scripts.names[i], game.scripts.items[i]->source_text);
  return ScriptTable::CompileAll();
}

bool PrepareTimeLines(GameData& game) {
  for (size_t t = 0; t < game.timelines.Count(); ++t) {
    CTimeLine* tl = game.timelines.items[t].get();
    if (!tl) continue;
    for (size_t m = 0; m < tl->moment_events.size(); ++m) {
      if (!tl->moment_events[m]) continue;
      // The context carries the time line context kind, the moment's step and the time line's
      // index.
      CurrentEvent() = EventContext{kTimeLineContext, tl->moment_steps[m], int32_t(t), -1};
      if (!PrepareEvent(game, *tl->moment_events[m])) return false;
    }
  }
  CurrentEvent() = EventContext{};
  return true;
}

bool PrepareObjects(GameData& game) {
  for (size_t o = 0; o < game.objects.Count(); ++o) {
    CObject* obj = game.objects.items[o].get();
    if (!obj) continue;
    for (int32_t kind = 0; kind < kEventKindCount; ++kind) {
      for (REventEntry& e : obj->events[kind]) {
        if (!e.event) continue;
        CurrentEvent() = EventContext{kind, e.number, int32_t(o), -1};
        if (!PrepareEvent(game, *e.event)) return false;
      }
    }
  }
  CurrentEvent() = EventContext{};
  return true;
}

}  // namespace kv
