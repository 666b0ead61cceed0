/*
 * Names events, keys and mouse codes for error headings, finds an object's event by following
 * parent chains, and runs action lists. The runner walks each list by index: blocks, questions
 * with an optional else, repeats and exit steer the walk, and each action runs for self, other or
 * a whole object family. CurrentEvent is one shared context: PerformEventOf saves and restores it
 * around each event, actions record their index in it, and ActionErrorHeading reads it. A pending
 * room change stops every run at its next check. EventLists keeps, for each event slot, the
 * ascending indices of objects that answer it, plus the collision pairs; PrepareAction compiles
 * actions once at load.
 */
#include "runtime/events.h"

#include <algorithm>
#include <array>

#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/timeline.h"
#include "resources/trigger.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "platform/message_box.h"

namespace kv {
namespace {

// A sentinel index above any action index; when Skip or Statement returns it, the whole list
// stops.
constexpr int32_t kStop = 10000000;
// Returned by reference for invalid slots, so callers always get a list that can be iterated.
const std::vector<int32_t> kNoObjects;

// Event numbers each kind can dispatch (0 for kinds without lists).
constexpr std::array<int32_t, kEventKindCount> kNumbersPerKind = {1,   1,   13, 17,  0,   129,
                                                                  129, 129, 1,  129, 129, 0};

// Used in error headings; out-of-range indices print as "<undefined>" rather than failing.
std::string ObjectName(const GameData& g, int32_t index) {
  return g.objects.Exists(index) ? g.objects.names[index] : "<undefined>";
}

}  // namespace

// A single context shared by all events; a kind below 0 means no event is running, and
// ActionErrorHeading then returns an empty string.
EventContext& CurrentEvent() {
  static EventContext c;
  return c;
}

// Names of key codes for error headings; digits and letters name themselves, so 65 gives "A-key",
// 97 gives "Keypad 1" and 113 gives "F2".
std::string KeyName(int32_t key) {
  switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
  }
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) return std::string(1, char(key)) + "-key";
  if (key >= 96 && key <= 105) return "Keypad " + std::to_string(key - 96);
  if (key >= 112 && key <= 123) return "F" + std::to_string(key - 111);
  return "<unknown>";
}

// Codes 0 to 11 are the basic mouse events, 50 to 58 the global buttons, and 60 and 61 the wheel.
std::string MouseEventName(int32_t n) {
  static const char* const kFirst[] = {"Left Button",     "Right Button",   "Middle Button",
                                       "No Button",       "Left Pressed",   "Right Pressed",
                                       "Middle Pressed",  "Left Released",  "Right Released",
                                       "Middle Released", "Mouse Enter",    "Mouse Leave"};
  static const char* const kDirs[] = {"Left", "Right", "Up", "Down"};
  static const char* const kGlob[] = {"Glob Left Button",    "Glob Right Button",
                                      "Glob Middle Button",  "Glob Left Pressed",
                                      "Glob Right Pressed",  "Glob Middle Pressed",
                                      "Glob Left Released",  "Glob Right Released",
                                      "Glob Middle Released"};
  if (n >= 0 && n <= 11) return kFirst[n];
  // Joystick j's block starts at 16 + 15j: the four directions come first, then buttons 1 to 8
  // from base + 5; for example 36 gives base 31 and "Joystick 2 Button 1".
  for (int j = 0; j < 2; ++j) {
    const int base = 16 + 15 * j;
    const std::string stick = "Joystick " + std::to_string(j + 1) + " ";
    if (n >= base && n < base + 4) return stick + kDirs[n - base];
    if (n >= base + 5 && n < base + 13) return stick + "Button " + std::to_string(n - base - 4);
  }
  if (n >= 50 && n <= 58) return kGlob[n - 50];
  if (n == 60) return "Mouse Wheel Up";
  if (n == 61) return "Mouse Wheel Down";
  return "<unknown>";
}

// For example, 12 gives "User Defined 2", 43 gives "Outside View 3" and 52 gives "Boundary View
// 2".
std::string OtherEventName(int32_t n) {
  static const char* const kFirst[] = {"Outside Room",  "Intersect Boundary", "Game Start",
                                       "Game End",      "Room Start",         "Room End",
                                       "No More Lives", "Animation End",      "End Of Path",
                                       "No More Health"};
  if (n >= 0 && n <= 9) return kFirst[n];
  if (n >= 10 && n <= 25) return "User Defined " + std::to_string(n - 10);
  if (n == 30) return "Close Button";
  if (n >= 40 && n <= 47) return "Outside View " + std::to_string(n - 40);
  if (n >= 50 && n <= 57) return "Boundary View " + std::to_string(n - 50);
  return "<unknown>";
}

std::string EventName(const GameData& g, int32_t kind, int32_t number) {
  switch (kind) {
    case kEvCreate: return "Create Event";
    case kEvDestroy: return "Destroy Event";
    case kEvAlarm: return "Alarm Event for alarm " + std::to_string(number);
    case kEvStep: {
      // Number 1 gives "Begin Step Event" and number 2 gives "End Step Event".
      const char* prefix = number == 0 ? "" : number == 1 ? "Begin" : number == 2 ? "End" : "<unknown>";
      return std::string(prefix) + " Step Event";
    }
    case kEvCollision: return "Collision Event with object " + ObjectName(g, number);
    case kEvKeyboard: return "Keyboard Event for " + KeyName(number) + " Key";
    case kEvMouse: return "Mouse Event for " + MouseEventName(number);
    case kEvOther: return "Other Event: " + OtherEventName(number);
    case kEvDraw: return "Draw Event";
    case kEvKeyPress: return "Key Press Event for " + KeyName(number) + " Key";
    case kEvKeyRelease: return "Key Release Event for " + KeyName(number) + " Key";
    case kEvTrigger: {
      // A trigger index out of range, or one with a null entry, is named "<Deleted>".
      const CTrigger* t = number >= 0 && size_t(number) < g.triggers.size() ? g.triggers[number].get() : nullptr;
      return "Trigger Event: " + (t ? t->name : std::string("<Deleted>"));
    }
    default: return "<Unknown Event>";
  }
}

// The action is shown 1-based; in a time line context, object holds the time line index and number
// holds the time step.
std::string ActionErrorHeading() {
  const EventContext& c = CurrentEvent();
  const GameData* g = Runtime().game;
  if (!g || c.kind < 0) return "";
  const std::string n = std::to_string(c.action + 1);
  if (c.kind == kTimeLineContext) {
    std::string name = g->timelines.Exists(c.object) ? g->timelines.names[c.object] : "<undefined>";
    return "ERROR in\r\naction number " + n + "\r\nat time step " + std::to_string(c.number) +
           "\r\nof time line " + name + ":\r\n\r\n";
  }
  return "ERROR in\r\naction number " + n + "\r\nof " + EventName(*g, c.kind, c.number) +
         "\r\nfor object " + ObjectName(*g, c.object) + ":\r\n\r\n";
}

CEvent* FindEventInherited(const GameData& g, int32_t object, int32_t kind, int32_t number,
                           int32_t* owner) {
  const size_t limit = g.objects.Count() + 1;  // a damaged parent chain may loop
  // Walks from the object up its parents and returns the first event of the given kind and number;
  // owner receives the object in the chain that defines it.
  auto search_chain = [&](int32_t num) -> CEvent* {
    int32_t o = object;
    for (size_t steps = 0; steps < limit && g.objects.Exists(o); ++steps) {
      const CObject* obj = g.objects.items[o].get();
      if (CEvent* e = obj->GetEvent(kind, num)) {
        if (owner) *owner = o;
        return e;
      }
      o = obj->parent_index;
    }
    return nullptr;
  };
  if (CEvent* e = search_chain(number)) return e;
  // For collisions the other object's ancestors are tried in turn: for C (parent B) against D
  // (parent E), the order is C and B for D, then C and B for E.
  if (kind == kEvCollision && g.objects.Exists(number)) {
    int32_t a = g.objects.items[number]->parent_index;
    for (size_t steps = 0; steps < limit && g.objects.Exists(a); ++steps) {
      if (CEvent* e = search_chain(a)) return e;
      a = g.objects.items[a]->parent_index;
    }
  }
  return nullptr;
}

// ---- action lists ----

namespace {

// Walks one event's actions by index: Statement runs the action at an index and Skip passes over
// it without running; each returns the index after it, or kStop.
struct ActionRunner {
  const CEvent& ev;
  CInstance* self;
  CInstance* other;

  const std::vector<CAction>& acts() const { return ev.actions; }
  int32_t size() const { return int32_t(ev.actions.size()); }

  static bool Pending() { return Runtime().RoomChangePending(); }

  // Reports the error that a failed call or evaluation recorded.
  static void ReportRecorded() {
    // The error is cleared after reporting so that the next check starts fresh.
    if (ErrorRecorded()) ReportRuntimeError(RecordedErrorText(), false);
    ClearErrorState();
  }

  // Runs the action with target as self; returns the question value.
  bool RunFor(const CAction& a, CInstance* target, CInstance* oth) {
    // The argument count is clamped to 0 to 7, so 9 gives 7 and -1 gives 0.
    const int32_t argc = a.argument_count < 7 ? (a.argument_count > 0 ? a.argument_count : 0) : 7;
    RValue args[7];
    for (int32_t i = 0; i < argc; ++i) {
      if (a.argument_code[i]) {
        // A failed evaluation is reported, but the action still runs with whatever the slot holds.
        if (!Evaluate(target, oth, a.argument_code[i].get(), args[i])) ReportRecorded();
      } else {
        args[i] = a.argument_values[i];
      }
    }
    // Relative is honoured only when the action allows it.
    const bool rel = a.may_be_relative ? a.relative : false;
    RValue result;
    if (a.exe_kind == 1) {
      ScriptArguments::argument_relative = rel;
      // A function index below 0 means lookup failed at preparation time, which was reported then;
      // the call is skipped, and the result stays non-real, so the question value is false.
      if (a.function_index >= 0 &&
          !CallFunction(a.function_index, target, oth, argc, args, result))
        ReportRecorded();
    } else if (a.exe_kind == 2 && argc == 0) {
      const bool saved_rel = ScriptArguments::argument_relative;
      ScriptArguments::argument_relative = rel;
      if (a.compiled_code) RunAndReport(target, oth, a.compiled_code.get(), result);
      ScriptArguments::argument_relative = saved_rel;
    } else if (a.exe_kind == 2) {
      // The caller's argument slots and relative flag are saved, replaced for this run, then
      // restored, so an enclosing script still finds its own arguments afterwards.
      ScriptArguments& slots = ScriptArguments::Current();
      RValue saved[7];
      for (int32_t i = 0; i < argc; ++i) saved[i] = slots.Get(i);
      const bool saved_rel = ScriptArguments::argument_relative;
      ScriptArguments::argument_relative = rel;
      for (int32_t i = 0; i < argc; ++i) slots.Set(i, args[i]);
      if (a.compiled_code) RunAndReport(target, oth, a.compiled_code.get(), result);
      for (int32_t i = 0; i < argc; ++i) slots.Set(i, saved[i]);
      ScriptArguments::argument_relative = saved_rel;
    }
    // Only a real result of 0.5 or more counts as true; not_flag inverts this, so 0.4 with
    // not_flag gives true.
    bool v = result.IsReal() && result.Real() >= 0.5;
    return a.not_flag ? !v : v;
  }

  // Runs the action for its targets; the question value (true when no target ran).
  bool RunTargets(const CAction& a) {
    if (!a.has_applies_to || a.applies_to == kScopeSelf) return RunFor(a, self, other);
    // With no other instance, nothing runs and the question counts as true.
    if (a.applies_to == kScopeOther) return other ? RunFor(a, other, self) : true;
    // Any remaining negative scope names no family, so nothing runs.
    if (a.applies_to < 0) return true;
    RunningRoom* room = Runtime().room;
    if (!room) return true;
    bool all = true;
    const auto& list = room->Family(a.applies_to);
    // The count is taken first, so instances added during the loop are not visited; the second
    // bound guards a list that shrinks.
    const size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
      CInstance* t = list[i];
      if (t->destroyed) continue;
      if (!RunFor(a, t, other)) all = false;
      if (Pending()) break;
    }
    // True only when every instance that ran answered true, and also when none ran.
    return all;
  }

  // Passes over the statement at i without running it; for a block, nested statements are skipped
  // up to the matching end, and an unmatched block gives kStop.
  int32_t Skip(int32_t i) {
    if (i >= size()) return kStop;
    const CAction& a = acts()[i];
    if (a.kind == kActionBeginBlock) {
      int32_t j = i + 1;
      while (j < size() && acts()[j].kind != kActionEndBlock) {
        j = Skip(j);
        if (j >= kStop) return kStop;
      }
      return j < size() ? j + 1 : kStop;
    }
    // A question or repeat also covers the statement that follows it.
    if (a.is_question || a.kind == kActionRepeat) return Skip(i + 1);
    return i + 1;
  }

  int32_t Statement(int32_t i) {
    // Every statement checks for a pending room change first, so actions stop as soon as one is
    // requested.
    if (i >= size() || Pending()) return kStop;
    const CAction& a = acts()[i];
    if (a.kind == kActionBeginBlock) {
      int32_t j = i + 1;
      while (j < size() && acts()[j].kind != kActionEndBlock) {
        j = Statement(j);
        if (j >= kStop) return kStop;
      }
      return j < size() ? j + 1 : kStop;
    }
    // The count is evaluated once, against self and other, and rounded; the body at i + 1 then
    // runs that many times (none for 0 or less), and the walk resumes after the body.
    if (a.kind == kActionRepeat) {
      RValue c;
      if (a.argument_code[0]) {
        if (!Evaluate(self, other, a.argument_code[0].get(), c)) ReportRecorded();
      } else {
        c = a.argument_values[0];
      }
      if (Pending()) return kStop;
      const int64_t count = RoundHalfEven(c.Real());
      int32_t next = Skip(i + 1);
      for (int64_t k = 0; k < count; ++k)
        if (Statement(i + 1) >= kStop) return kStop;
      return next;
    }
    if (a.is_question) {
      // The index is recorded for error headings before the question runs.
      CurrentEvent().action = i;
      bool v = RunTargets(a);
      if (Pending()) return kStop;
      int32_t j;
      if (v) {
        j = Statement(i + 1);
        if (j >= kStop) return kStop;
      } else {
        j = Skip(i + 1);
      }
      // When an else follows, a true answer skips the else branch and a false answer runs it.
      if (j < size() && acts()[j].kind == kActionElse) {
        if (v) return Skip(j + 1);
        return Statement(j + 1);
      }
      return j;
    }
    CurrentEvent().action = i;
    // Exit ends the whole action list, not just the enclosing block.
    if (a.kind == kActionExit) return kStop;
    RunTargets(a);
    return Pending() ? kStop : i + 1;
  }
};

}  // namespace

// Returns the code of a list that is a single unconditional code action for self with no
// arguments, and sets relative; returns null otherwise, so the caller takes the general walk.
CCode* SimpleEventCode(const CEvent& event, bool* relative) {
  if (event.actions.size() != 1) return nullptr;
  const CAction& a = event.actions[0];
  if (a.kind == kActionBeginBlock || a.kind == kActionRepeat || a.kind == kActionExit || a.is_question ||
      a.exe_kind != 2 || a.argument_count > 0 || (a.has_applies_to && a.applies_to != kScopeSelf) ||
      !a.compiled_code)
    return nullptr;
  *relative = a.may_be_relative ? a.relative : false;
  return a.compiled_code.get();
}

// The relative flag is restored afterwards, so enclosing code is unaffected.
void RunSimpleEvent(CCode* code, bool relative, CInstance* self, CInstance* other) {
  const bool saved_rel = ScriptArguments::argument_relative;
  ScriptArguments::argument_relative = relative;
  RValue result;
  RunAndReport(self, other, code, result);
  ScriptArguments::argument_relative = saved_rel;
}

void ExecuteActionList(const CEvent& event, CInstance* self, CInstance* other) {
  // The most common event by far: one piece of code, run for the instance itself. It is
  // run as the general walk below would run it, without the walk.
  bool relative = false;
  if (CCode* code = SimpleEventCode(event, &relative)) {
    if (Runtime().RoomChangePending()) return;
    CurrentEvent().action = 0;
    RunSimpleEvent(code, relative, self, other);
    return;
  }
  // The general walk runs statements in order until the end of the list or kStop.
  ActionRunner r{event, self, other};
  int32_t i = 0;
  while (i < r.size()) {
    i = r.Statement(i);
    if (i >= kStop) break;
  }
}

// The caller's context is saved and restored, so an event started from inside another leaves the
// outer heading correct; the action index starts at -1.
void PerformEventOf(CInstance* self, CInstance* other, const CEvent& event, int32_t owner,
                    int32_t kind, int32_t number) {
  if (Runtime().RoomChangePending()) return;
  EventContext saved = CurrentEvent();
  CurrentEvent() = EventContext{kind, number, owner, -1};
  ExecuteActionList(event, self, other);
  CurrentEvent() = saved;
}

// Does nothing when there is no game, a room change is pending, or no object in the chain defines
// the event.
void PerformEvent(CInstance* self, CInstance* other, int32_t object, int32_t kind,
                  int32_t number) {
  RuntimeState& rt = Runtime();
  if (rt.RoomChangePending() || !rt.game) return;
  int32_t owner = -1;
  const CEvent* e = FindEventInherited(*rt.game, object, kind, number, &owner);
  if (e) PerformEventOf(self, other, *e, owner, kind, number);
}

void PerformOn(CInstance* inst, int32_t kind, int32_t number) {
  // The instance is both self and other.
  PerformEvent(inst, inst, inst->object_index, kind, number);
}

// Only instances present at the start are visited, and destroyed ones are skipped.
void PerformOnAll(int32_t kind, int32_t number) {
  RunningRoom* room = Runtime().room;
  if (!room) return;
  const size_t n = room->active.size();
  for (size_t i = 0; i < n && i < room->active.size(); ++i) {
    CInstance* inst = room->active[i].get();
    if (!inst->destroyed) PerformOn(inst, kind, number);
  }
}

// ---- event lists ----

namespace {
// Where each kind's slots start (triggers take none here: theirs follow all the others).
constexpr std::array<int32_t, kEventKindCount> KindBases() {
  // Each kind starts where the previous kinds' numbers end; for example, kind 3 starts at 15 (1 +
  // 1 + 13).
  std::array<int32_t, kEventKindCount> b{};
  int32_t base = 0;
  for (int32_t k = 0; k < kEventKindCount; ++k) {
    b[size_t(k)] = base;
    base += k == kEvTrigger ? 0 : kNumbersPerKind[k];
  }
  return b;
}
constexpr std::array<int32_t, kEventKindCount> kKindBases = KindBases();
}  // namespace

// Gives -1 for a bad kind, a negative number, or a number at or beyond the kind's count (the
// trigger count for triggers); for example, kind 2 number 12 gives 14 and number 13 gives -1.
int32_t EventLists::Slot(int32_t kind, int32_t number, size_t triggers) {
  if (kind < 0 || kind >= kEventKindCount || number < 0) return -1;
  const int32_t base = kKindBases[size_t(kind)];
  const int32_t limit = kind == kEvTrigger ? int32_t(triggers) : kNumbersPerKind[kind];
  return number < limit ? base + number : -1;
}

void EventLists::Build(const GameData& g) {
  triggers_ = g.triggers.size();
  int32_t total = 0;
  for (int32_t k = 0; k < kEventKindCount; ++k) total += k == kEvTrigger ? 0 : kNumbersPerKind[k];
  // Old tables are moved aside rather than freed, so references returned earlier by Objects stay
  // valid.
  if (!lists_.empty()) retired_lists_.push_back(std::move(lists_));
  if (!pairs_.empty()) retired_pairs_.push_back(std::move(pairs_));
  lists_.clear();
  pairs_.clear();
  lists_.resize(size_t(total) + triggers_);
  for (int32_t kind = 0; kind < kEventKindCount; ++kind) {
    const int32_t numbers = kind == kEvTrigger ? int32_t(triggers_) : kNumbersPerKind[kind];
    for (int32_t number = 0; number < numbers; ++number) {
      auto& list = lists_[size_t(Slot(kind, number, triggers_))];
      // Objects are added in ascending index order, which Has relies on for its binary search.
      for (size_t o = 0; o < g.objects.Count(); ++o)
        if (g.objects.items[o] && FindEventInherited(g, int32_t(o), kind, number))
          list.push_back(int32_t(o));
    }
  }
  // One flag per object: 1 when it answers draw event 0.
  has_draw_.assign(g.objects.Count(), 0);
  for (int32_t o : Objects(kEvDraw, 0)) has_draw_[size_t(o)] = 1;
  pairs_.clear();
  // Each unordered pair with b >= a, including an object with itself, is listed once when either
  // object has a collision event with the other.
  for (size_t a = 0; a < g.objects.Count(); ++a) {
    if (!g.objects.items[a]) continue;
    for (size_t b = a; b < g.objects.Count(); ++b) {
      if (!g.objects.items[b]) continue;
      if (FindEventInherited(g, int32_t(a), kEvCollision, int32_t(b)) ||
          FindEventInherited(g, int32_t(b), kEvCollision, int32_t(a)))
        pairs_.push_back({int32_t(a), int32_t(b)});
    }
  }
}

const std::vector<int32_t>& EventLists::Objects(int32_t kind, int32_t number) const {
  int32_t s = Slot(kind, number, triggers_);
  return s >= 0 && size_t(s) < lists_.size() ? lists_[size_t(s)] : kNoObjects;
}

// Binary search is valid because Build fills each list in ascending order.
bool EventLists::Has(int32_t object, int32_t kind, int32_t number) const {
  const std::vector<int32_t>& list = Objects(kind, number);
  return std::binary_search(list.begin(), list.end(), object);
}

// The one table the runtime uses, rebuilt by Build.
EventLists& GameEventLists() {
  static EventLists l;
  return l;
}

// ---- preparation ----

bool PrepareAction(CAction& a) {
  // A variable action becomes code, "name = value" or "name += value" when relative, and a code
  // action uses its text; both then run as normal code with no arguments.
  if (a.kind == kActionVariable) {
    a.code = a.arguments[0] + (a.relative ? " += " : " = ") + a.arguments[1];
    a.kind = kActionNormal;
    a.argument_count = 0;
  } else if (a.kind == kActionCode) {
    a.code = a.arguments[0];
    a.kind = kActionNormal;
    a.argument_count = 0;
  }
  if (a.exe_kind == 1) {
    // A missing function is reported but does not fail preparation; RunFor later skips the index
    // of -1.
    a.function_index = FindFunction(a.function_name);
    if (a.function_index < 0) platform::ShowMessage("Failed to locate action function " + a.function_name);
  }
  a.compiled_code.reset();
  if (a.exe_kind == 2) {
    auto code = std::make_shared<CCode>(a.code, CodeKind::kProgram);
    // A compile failure is reported and stops preparation of this event.
    if (!code->Compile()) {
      std::string text = "COMPILATION ERROR in code action\r" + RecordedErrorText();
      ClearErrorState();
      ReportRuntimeError(text, true);
      return false;
    }
    a.compiled_code = std::move(code);
  }
  // The source texts are dropped once compiled.
  a.code.clear();
  for (auto& c : a.argument_code) c.reset();
  const int32_t argc = a.argument_count < CAction::kMaxArguments ? a.argument_count : CAction::kMaxArguments;
  for (int32_t i = 0; i < argc; ++i) {
    int32_t k = a.argument_kinds[i];
    const std::string& text = a.arguments[i];
    // Kind 2 is decided by the first character: a quoted text such as 'hi' is compiled as an
    // expression, and any other text is kept as a plain string.
    if (k == 2) k = (!text.empty() && (text[0] == '\'' || text[0] == '"')) ? 0 : 1;
    // Kinds 1 and 15 are stored as plain strings and marked -1, so RunFor copies them instead of
    // evaluating them.
    if (k == 1 || k == 15) {
      a.argument_values[i] = RValue(std::string_view(text));
      a.argument_kinds[i] = -1;
    } else {
      a.argument_kinds[i] = 0;
      auto code = std::make_shared<CCode>(text, CodeKind::kExpression);
      if (!code->Compile()) {
        std::string msg = "COMPILATION ERROR in argument " + std::to_string(i) + "\r" + RecordedErrorText();
        ClearErrorState();
        ReportRuntimeError(msg, true);
        return false;
      }
      // Constant expressions are stored as values, so they are not evaluated on each run.
      if (code->kind() == CodeKind::kConstant) {
        a.argument_values[i] = code->constant_value();
        a.argument_kinds[i] = -1;
      } else {
        a.argument_code[i] = std::move(code);
      }
    }
    a.arguments[i].clear();
  }
  return true;
}

namespace {
// Holds replaced action lists until ReleaseRetiredActions clears them.
std::vector<std::vector<CAction>> g_retired_actions;
}

void RetireActions(std::vector<CAction>&& actions) { g_retired_actions.push_back(std::move(actions)); }
void ReleaseRetiredActions() { g_retired_actions.clear(); }

bool PrepareEvent(const GameData&, CEvent& event) {
  for (size_t i = 0; i < event.actions.size(); ++i) {
    // The index is recorded so that a compile error heading names the failing action; preparation
    // stops at the first failure.
    CurrentEvent().action = int32_t(i);
    if (!PrepareAction(event.actions[i])) return false;
  }
  return true;
}

}  // namespace kv
