// Events: their names, the search along the parent chain, the per-event object lists
// that dispatch walks, performing an event's action list on an instance, and the
// preparation (compilation) of actions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

class CEvent;
class CCode;
class CAction;
class CInstance;
struct GameData;

// Where code is running, for error headings and the event_* built-in variables.
struct EventContext {
  int32_t kind = -1;    // event kind; kTimeLineContext while a time line moment runs
  int32_t number = 0;   // event number, or the moment's step
  int32_t object = -1;  // the object that owns the event, or the time line index
  int32_t action = -1;  // index of the running action
};
inline constexpr int32_t kTimeLineContext = 100000;
EventContext& CurrentEvent();

// The compiled code of an event made of one code action run for the instance itself, with
// the action's relative flag; nullptr for any other event (which the action walk runs).
CCode* SimpleEventCode(const CEvent& event, bool* relative);
// Runs such an event's code as its action would: `argument_relative` set to the action's
// flag for the run, errors reported.
void RunSimpleEvent(CCode* code, bool relative, CInstance* self, CInstance* other);

std::string KeyName(int32_t key);
std::string MouseEventName(int32_t number);
std::string OtherEventName(int32_t number);
std::string EventName(const GameData& game, int32_t kind, int32_t number);
// The heading that run-time errors of actions get ("" outside actions and moments).
std::string ActionErrorHeading();

// The event of object (or of the nearest ancestor that has it); for collisions also the
// events defined for ancestors of the other object. nullptr when none.
CEvent* FindEventInherited(const GameData& game, int32_t object, int32_t kind, int32_t number,
                           int32_t* owner = nullptr);

// Performs the event of object on self with other (nothing while a room change is
// pending or when the object has no such event).
void PerformEvent(CInstance* self, CInstance* other, int32_t object, int32_t kind,
                  int32_t number);
// Performs the event as owned by `owner` (used by inherited calls).
void PerformEventOf(CInstance* self, CInstance* other, const CEvent& event, int32_t owner,
                    int32_t kind, int32_t number);
// The event on one instance with its own object, self and other being the instance.
void PerformOn(CInstance* inst, int32_t kind, int32_t number);
// The event on every active instance not marked destroyed.
void PerformOnAll(int32_t kind, int32_t number);
// Runs an action list (also used for time line moments).
void ExecuteActionList(const CEvent& event, CInstance* self, CInstance* other);

// Per-event object lists: for each (kind, number) the objects, in increasing index, that
// have the event themselves or through a parent; and the collision pairs.
class EventLists {
 public:
  void Build(const GameData& game);
  const std::vector<int32_t>& Objects(int32_t kind, int32_t number) const;
  // Whether the object has the event, itself or through a parent (the lists are sorted).
  bool Has(int32_t object, int32_t kind, int32_t number) const;
  struct Pair {
    int32_t a, b;
  };
  const std::vector<Pair>& CollisionPairs() const { return pairs_; }
  // Whether the object has a draw event (itself or through a parent).
  bool HasDrawEvent(int32_t object) const {
    return object >= 0 && size_t(object) < has_draw_.size() && has_draw_[size_t(object)];
  }

  // Drops the lists a rebuild replaced; called between steps, when no dispatch loop can
  // still be walking them.
  void ReleaseRetired() {
    retired_lists_.clear();
    retired_pairs_.clear();
  }

 private:
  static int32_t Slot(int32_t kind, int32_t number, size_t triggers);
  std::vector<std::vector<int32_t>> lists_;
  std::vector<Pair> pairs_;
  // Lists replaced by a rebuild while code ran (objects changed by game code): a dispatch
  // loop over one of them goes on safely until the step ends.
  std::vector<std::vector<std::vector<int32_t>>> retired_lists_;
  std::vector<std::vector<Pair>> retired_pairs_;
  std::vector<uint8_t> has_draw_;
  size_t triggers_ = 0;
};
EventLists& GameEventLists();

// Compiles every action of an event. Reports the first failure as a fatal error and
// returns false.
bool PrepareEvent(const GameData& game, CEvent& event);
// Prepares one action as at load: code and arguments compiled, the function found.
bool PrepareAction(CAction& action);

// Action lists that game code replaced while they may be running (events and moments
// changed at run time) are kept until the step ends.
void RetireActions(std::vector<CAction>&& actions);
void ReleaseRetiredActions();

}  // namespace kv
