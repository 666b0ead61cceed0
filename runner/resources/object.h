// Objects, their events and the actions of an event: the templates from which instances
// are made, as read from the game data. Code texts stay text here; they are compiled
// when the game is prepared.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/value.h"

namespace kv {

class CStream;
class CCode;

// Event kinds as numbered in the game data and by the dispatcher.
enum EventKind : int32_t {
  kEvCreate = 0,
  kEvDestroy = 1,
  kEvAlarm = 2,
  kEvStep = 3,
  kEvCollision = 4,
  kEvKeyboard = 5,
  kEvMouse = 6,
  kEvOther = 7,
  kEvDraw = 8,
  kEvKeyPress = 9,
  kEvKeyRelease = 10,
  kEvTrigger = 11,
};
inline constexpr int kEventKindCount = 12;

// Event numbers of the step events.
enum StepEventNumber : int32_t { kStepNormal = 0, kStepBegin = 1, kStepEnd = 2 };

// Event numbers of the mouse events (joystick events in between go by direction and button).
enum MouseEventNumber : int32_t {
  kMouseLeftButton = 0,
  kMouseNoButton = 3,
  kMouseLeftPress = 4,
  kMouseLeftRelease = 7,
  kMouseEnter = 10,
  kMouseLeave = 11,
  kMouseGlobalPress = 12,
  kMouseGlobalRelease = 13,
  kMouseJoystick1Left = 16,
  kMouseJoystick1Button1 = 21,
  kMouseJoystick2Left = 31,
  kMouseJoystick2Button1 = 36,
  kMouseGlobalLeftButton = 50,
  kMouseGlobalLeftPress = 53,
  kMouseGlobalLeftRelease = 56,
  kMouseWheelUp = 60,
  kMouseWheelDown = 61,
};

// Event numbers of the other events.
enum OtherEventNumber : int32_t {
  kOtherOutside = 0,
  kOtherBoundary = 1,
  kOtherGameStart = 2,
  kOtherGameEnd = 3,
  kOtherRoomStart = 4,
  kOtherRoomEnd = 5,
  kOtherNoMoreLives = 6,
  kOtherAnimationEnd = 7,
  kOtherEndOfPath = 8,
  kOtherNoMoreHealth = 9,
  kOtherUser0 = 10,
  kOtherCloseButton = 30,
  kOtherOutsideView0 = 40,
  kOtherBoundaryView0 = 50,
};

// Action kinds.
enum ActionKind : int32_t {
  kActionNormal = 0,
  kActionBeginBlock = 1,
  kActionEndBlock = 2,
  kActionElse = 3,
  kActionExit = 4,
  kActionRepeat = 5,
  kActionVariable = 6,
  kActionCode = 7,
};

// One action of an event, a time-line moment or a trigger.
class CAction {
 public:
  static constexpr int kMaxArguments = 8;

  int32_t library_id = 0;  // kept, not used at run time
  int32_t action_id = 0;   // kept, not used at run time
  int32_t kind = kActionNormal;
  bool may_be_relative = false;
  bool is_question = false;
  bool has_applies_to = false;
  int32_t exe_kind = 0;        // 0 none, 1 call a function, 2 run code
  std::string function_name;   // as stored; resolved into function_index when prepared
  int32_t function_index = -1;
  std::string code;
  int32_t argument_count = 0;
  std::array<int32_t, kMaxArguments> argument_kinds{};
  int32_t applies_to = -1;  // -1 self, -2 other, 0 or more an object index
  bool relative = false;
  std::array<std::string, kMaxArguments> arguments;
  bool not_flag = false;

  // The prepared form, filled when the game is prepared: the compiled code, and per
  // argument either a constant value or a compiled expression.
  std::shared_ptr<CCode> compiled_code;
  std::array<RValue, kMaxArguments> argument_values;
  std::array<std::shared_ptr<CCode>, kMaxArguments> argument_code;

  // The action record. A record of another version stays empty (defaults) and nothing
  // after its version is read. More than 8 argument kinds or texts cannot be held and
  // throw ReadError like any other damaged data.
  void Read(CStream& s);
};

// The action list of one event, one time-line moment or one trigger.
class CEvent {
 public:
  std::vector<CAction> actions;

  int32_t Count() const { return int32_t(actions.size()); }
  // Only an event with actions takes part in dispatch.
  bool Exists() const { return !actions.empty(); }

  // The event record (version 400, action count, actions). A record of another version
  // stays empty and nothing after its version is read.
  void Read(CStream& s);
};

// One entry of an object's event list of one kind.
struct REventEntry {
  int32_t number = 0;
  std::unique_ptr<CEvent> event;
};

class CObject {
 public:
  int32_t sprite_index = -1;
  bool solid = false;
  bool visible = true;
  int32_t depth = 0;
  bool persistent = false;
  int32_t parent_index = -1;
  int32_t mask_index = -1;
  // Per event kind, the events by number in increasing order. Only numbers that the
  // object has are stored, so a large number (an object index, a key code) costs one
  // entry rather than a list that long; every absent number is an empty event.
  std::array<std::vector<REventEntry>, kEventKindCount> events;

  // The object's own event (no inheritance): none unless the kind is 0 to 11, the object
  // has that number and the event has at least one action.
  CEvent* GetEvent(int32_t kind, int32_t number) const;
  // The object's own event, created empty when missing. Kind must be 0 to 11.
  CEvent& GetOrCreateEvent(int32_t kind, int32_t number);
  // Whether the object itself has an event with actions of this kind.
  bool HasEventKind(int32_t kind) const;

  // The object record, after the entry's name. False on a wrong record version; damaged
  // data throws ReadError.
  bool Read(CStream& s);
};

}  // namespace kv
