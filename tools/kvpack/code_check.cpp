/*
 * Syntax-checks every piece of code in a game: scripts, trigger conditions, time line and object
 * actions, room and instance creation code, and library initialization code. CheckGameCode walks
 * them in that order and hands each text to a Checker, which compiles it and, on failure, takes
 * the recorded error text, clears the error state and appends a message naming where the text came
 * from.
 */
#include "code_check.h"

#include <string>

#include "builtins.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/timeline.h"
#include "resources/trigger.h"
#include "script/code.h"
#include "script/errors.h"

namespace kvpack {
namespace {

// Indexed by event kind, for the messages only.
const char* const kEventKindNames[kv::kEventKindCount] = {
    "create", "destroy", "alarm", "step", "collision", "keyboard",
    "mouse",  "other",   "draw",  "keypress", "keyrelease", "trigger"};

class Checker {
 public:
  explicit Checker(std::vector<std::string>& problems) : problems_(problems) {}

  // Appends to the caller's vector; an empty text is never compiled and never counts as a problem.
  void Check(const std::string& where, const std::string& text, kv::CodeKind kind) {
    if (text.empty()) return;
    kv::CCode code(text, kind);
    if (code.CheckSyntax()) return;
    // The error is read from shared state and cleared right after, so each check starts without
    // the previous one's error.
    std::string error = kv::RecordedErrorText();
    kv::ClearErrorState();
    // The error's lines are separated by CR, as the runner's error window shows them.
    for (char& c : error)
      if (c == '\r') c = '\n';
    while (!error.empty() && error.back() == '\n') error.pop_back();
    problems_.push_back(where + ":\n" + error);
  }

  void CheckEvent(const std::string& where, const kv::CEvent& event) {
    for (size_t a = 0; a < event.actions.size(); ++a) {
      const kv::CAction& action = event.actions[a];
      // Only code actions are checked, and only their first argument, which holds the program;
      // action numbers in the message start at 1.
      if (action.kind == kv::kActionCode && action.argument_count > 0)
        Check(where + ", action " + std::to_string(a + 1), action.arguments[0], kv::CodeKind::kProgram);
    }
  }

 private:
  std::vector<std::string>& problems_;
};

}  // namespace

std::vector<std::string> CheckGameCode(const kv::GameData& game) {
  // The built-in functions are registered before any code is compiled, so their names are known to
  // the checker.
  kv::RegisterBuiltins();
  std::vector<std::string> problems;
  Checker c(problems);
  for (size_t i = 0; i < game.scripts.Count(); ++i)
    if (const kv::CScript* s = game.scripts.items[i].get())
      c.Check("script " + game.scripts.names[i], s->source_text, kv::CodeKind::kProgram);
  for (size_t i = 0; i < game.triggers.size(); ++i)
    if (const kv::CTrigger* t = game.triggers[i].get())
      c.Check("trigger " + t->name + " condition", t->condition, kv::CodeKind::kProgram);
  for (size_t i = 0; i < game.timelines.Count(); ++i) {
    const kv::CTimeLine* tl = game.timelines.items[i].get();
    if (!tl) continue;
    // Each moment is named by its step, taken from moment_steps at the same index as the event.
    for (size_t m = 0; m < tl->moment_events.size(); ++m)
      if (tl->moment_events[m])
        c.CheckEvent("time line " + game.timelines.names[i] + ", moment " +
                         std::to_string(tl->moment_steps[m]),
                     *tl->moment_events[m]);
  }
  for (size_t i = 0; i < game.objects.Count(); ++i) {
    const kv::CObject* obj = game.objects.items[i].get();
    if (!obj) continue;
    for (int kind = 0; kind < kv::kEventKindCount; ++kind)
      for (const kv::REventEntry& e : obj->events[size_t(kind)])
        if (e.event)
          c.CheckEvent("object " + game.objects.names[i] + ", " + kEventKindNames[kind] + " event " +
                           std::to_string(e.number),
                       *e.event);
  }
  // Each room's own creation code is checked first, then that of each instance, named by instance
  // id.
  for (size_t i = 0; i < game.rooms.Count(); ++i) {
    const kv::CRoom* room = game.rooms.items[i].get();
    if (!room) continue;
    c.Check("room " + game.rooms.names[i] + " creation code", room->creation_code, kv::CodeKind::kProgram);
    for (const kv::RRoomInstance& inst : room->instances)
      c.Check("room " + game.rooms.names[i] + ", creation code of instance " + std::to_string(inst.id),
              inst.creation_code, kv::CodeKind::kProgram);
  }
  for (size_t i = 0; i < game.library_init_code.size(); ++i)
    c.Check("library initialization code " + std::to_string(i + 1), game.library_init_code[i],
            kv::CodeKind::kProgram);
  return problems;
}

}  // namespace kvpack
