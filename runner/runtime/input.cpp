/*
 * Keeps the game's keyboard, mouse-button and wheel state in one shared InputState, which is
 * filled by the Input* handlers and read by the keyboard_*, mouse_* and joystick_* functions
 * registered for game code. Window events reach the handlers through the Sink returned by
 * GameInputSink. Scripted replay can reach them through the same Sink. Pressed, released and wheel
 * flags stay set until ClearStepInput, so it has to run after the step's HandleSpecialKeys,
 * KeyboardEvents, MouseEvents and JoystickEvents calls have read them. ScriptedInput parses a text
 * file of step-numbered commands into per-step lists and replays each list into a sink before its
 * step. Its answer lines become a step-sorted queue that TakeDialogAnswer hands out one answer at
 * a time.
 */
#include "runtime/input.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/bitmap.h"
#include "base/file_reading.h"
#include "base/input_names.h"
#include "base/windows_path.h"
#include "graphics/draw_context.h"
#include "platform/image_files.h"
#include "platform/event_pump.h"
#include "platform/joystick.h"
#include "platform/key_map.h"
#include "platform/message_box.h"
#include "platform/path_service.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "runtime/builtin_variables.h"
#include "runtime/display_functions.h"
#include "runtime/collision.h"
#include "runtime/events.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "runtime/saved_game.h"
#include "runtime/window_state.h"
#include "script/function_table.h"

namespace kv {
namespace {

// Key codes are 0 to 255. Every per-key array is indexed by the code after the key map, except
// direct, which uses the raw code.
constexpr int32_t kKeys = 256;
// Keys above this still count toward the any-key event in KeyEventsOver.
constexpr int32_t kLastListedKey = 128;  // event lists stop here
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyF1 = 112, kKeyF4 = 115, kKeyF5 = 116, kKeyF6 = 117, kKeyF9 = 120;
// keyboard_string is trimmed to this many bytes before each typed character is added, so it can
// hold one more.
constexpr size_t kKeptTyped = 1024;

// Button arrays are indexed 1 to 3, and slot 0 is unused. point_* and previous_* are the rounded
// mouse room positions from this MouseEvents call and the one before.
struct InputState {
  // Maps a raw code to the code the game sees. It starts as identity, so 65 maps to 65 until
  // keyboard_set_map changes it.
  std::array<int32_t, kKeys> key_map{};
  // down means held. pressed and released are edges that stay until ClearStepInput or a clear
  // call.
  std::array<bool, kKeys> down{}, pressed{}, released{};
  // What the window system last said about each key, before the key map and untouched
  // by clearing: the "direct" view of the keyboard.
  std::array<bool, kKeys> direct{};
  std::array<bool, 4> button_down{}, button_pressed{}, button_released{};
  bool wheel_up = false, wheel_down = false;
  int32_t point_x = 0, point_y = 0, previous_x = 0, previous_y = 0;

  InputState() {
    for (int32_t i = 0; i < kKeys; ++i) key_map[size_t(i)] = i;
  }
};

// One state for the process, created on first use; ResetInput replaces it wholesale.
InputState& S() {
  static InputState s;
  return s;
}

// Codes outside 0..255 pass through unmapped, and the handlers then drop them through InKeys.
int32_t Mapped(int32_t c) { return c >= 0 && c < kKeys ? S().key_map[size_t(c)] : c; }

bool InKeys(int32_t k) { return k >= 0 && k < kKeys; }

// 0: nothing held, 1: anything held, 2-255: that key; other keys answer 0.
bool CheckKeys(const std::array<bool, kKeys>& flags, int32_t key) {
  // Keys 0 and 1 scan the whole array, including codes 0 to 7, which KeyEventsOver skips.
  if (key == 0 || key == 1) {
    bool any = false;
    for (bool f : flags) any = any || f;
    return key == 0 ? !any : any;
  }
  return key >= 2 && key < kKeys && flags[size_t(key)];
}

// -1 asks for any of buttons 1 to 3, 0 for none of them, and 1 to 3 for that button. Other numbers
// answer false, and slot 0 never takes part.
bool CheckButtons(const std::array<bool, 4>& flags, int32_t b) {
  const bool any = flags[1] || flags[2] || flags[3];
  if (b == -1) return any;
  if (b == 0) return !any;
  return b >= 1 && b <= 3 && flags[size_t(b)];
}

// Forwards window-system events to the Input* handlers and to window refreshes. GameInputSink
// hands out the one instance.
class Sink final : public platform::InputSink {
 public:
  void KeyDown(int32_t key) override { InputKeyDown(key); }
  void KeyUp(int32_t key) override { InputKeyUp(key); }
  void Character(uint8_t ch) override { InputCharacter(ch); }
  void MouseDown(int32_t b) override { InputMouseDown(b); }
  void MouseUp(int32_t b) override { InputMouseUp(b); }
  void Wheel(bool up) override { InputWheel(up); }
  void MouseMoved(int32_t x, int32_t y) override { InputMouseMoved(x, y); }
  // Always reports the close as handled; what the close does is decided in InputCloseButton.
  bool CloseButton() override {
    InputCloseButton();
    return true;
  }
  // Window state is saved first so that the mouse room position is recomputed against the new
  // geometry.
  void WindowGeometryChanged() override {
    SaveWindowState();
    RefreshMouseRoomPosition();
  }
  void WindowExposed() override { RefreshScreen(); }
  void ToggleFullscreen() override { SetWindowFullscreen(!WindowFullscreen()); }
};

// Set by SetGameInformationHook; while it is null, F1 does nothing.
void (*g_show_game_information)() = nullptr;

// Saves the used back-buffer area as an opaque PNG.
void SaveScreenshot(const std::string& name) {
  RenderDevice& d = Graphics().device;
  if (!d.HasDevice()) return;
  d.Flush();
  TBitmap32 image;
  if (!d.CaptureScreen(0, 0, d.UsedWidth(), d.UsedHeight(), &image)) return;
  // Alpha is forced to full, so the PNG has no see-through pixels whatever alpha the back buffer
  // holds.
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) image.SetPixel(x, y, image.Pixel(x, y) | 0xFF000000u);
  SavePng(image, name);
}

// Handles the pending window events so that the state is current.
void ProcessMessages() {
  // A false result from the pump stops the runtime, which also ends any WaitFor loop.
  if (!platform::PumpWindowEvents()) Runtime().running = false;
}

// Instances hit by a point, by their bounding box.
// Mouse events reach the instances whose mask holds the mouse pixel.
bool ContainsPoint(const CInstance& inst, int32_t x, int32_t y) {
  return InstanceMeetsPoint(inst, x, y, true);
}

// For each object that has this mouse event, finds the handler through inheritance, with owner
// receiving the defining object. It then runs the handler on that object's own live instances that
// contain (x, y).
void DispatchAt(int32_t kind, int32_t number, int32_t x, int32_t y) {
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  if (!room) return;
  for (int32_t o : GameEventLists().Objects(kind, number)) {
    // Checked per object, so once an event asks for a room change, no further objects are visited.
    if (rt.RoomChangePending()) return;
    int32_t owner = -1;
    const CEvent* e = FindEventInherited(*rt.game, o, kind, number, &owner);
    if (!e) continue;
    const auto& list = room->Exact(o);
    // n caps the walk at the instances present now, so instances created by an event are not
    // visited. The check i < list.size() stops early if the list shrinks.
    const size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
      CInstance* inst = list[i];
      if (!inst->destroyed && ContainsPoint(*inst, x, y))
        PerformEventOf(inst, inst, *e, owner, kind, number);
    }
  }
}

// Mouse enter (10) and leave (11): instances that contain `in` but not `out`.
void DispatchCrossing(int32_t number, int32_t in_x, int32_t in_y, int32_t out_x, int32_t out_y) {
  // Unlike DispatchAt, it does not stop on a pending room change, and it lets PerformEvent find
  // the handler from the object id.
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  if (!room) return;
  for (int32_t o : GameEventLists().Objects(kEvMouse, number)) {
    const auto& list = room->Exact(o);
    const size_t n = list.size();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
      CInstance* inst = list[i];
      if (inst->destroyed) continue;
      // Example: the mouse moves from (5,5) to (50,50). An instance covering only (50,50) gets
      // enter, one covering only (5,5) gets leave, and one covering both gets neither.
      if (ContainsPoint(*inst, in_x, in_y) && !ContainsPoint(*inst, out_x, out_y))
        PerformEvent(inst, inst, o, kEvMouse, number);
    }
  }
}

// Held, press or release events of one kind over one set of flags.
void KeyEventsOver(DispatchFn dispatch, int32_t kind, const std::array<bool, kKeys>& a,
                   const std::array<bool, kKeys>* b) {
  // Codes 8 to 255 are scanned, and only keys up to 128 get their own event. The final event is
  // number 1 if any key was set and 0 if none. Example: with only key 200 held, no per-key event
  // is sent, then (kind, 1).
  bool any = false;
  for (int32_t k = 8; k < kKeys; ++k) {
    // b adds the pressed flags to the held event, so a key pressed and released within one step
    // still gets one held event.
    if (a[size_t(k)] || (b && (*b)[size_t(k)])) {
      if (k <= kLastListedKey) dispatch(kind, k);
      any = true;
    }
  }
  dispatch(kind, any ? 1 : 0);
}

// ---- functions of game code ----

int32_t Int(const RValue& v) { return int32_t(RoundHalfEven(v.Real())); }
void SetBool(RValue& r, bool b) { r.SetReal(b ? 1 : 0); }

void FnKeyboardCheck(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  SetBool(r, KeyCheck(Int(a[0])));
}
void FnKeyboardCheckPressed(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  SetBool(r, KeyCheckPressed(Int(a[0])));
}
void FnKeyboardCheckReleased(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  SetBool(r, KeyCheckReleased(Int(a[0])));
}
void FnKeyboardCheckDirect(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  const int32_t k = Int(a[0]);
  // Reads the raw code, ignoring the key map. keyboard_clear and io_clear never touch direct, so
  // it survives them.
  SetBool(r, InKeys(k) && S().direct[size_t(k)]);
}
void FnKeyboardGetNumlock(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue*) {
  SetBool(r, platform::NumLockOn());
}
void FnKeyboardSetNumlock(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
  // 0.5 and above count as on, so 0.4 turns num lock off.
  platform::SetNumLock(a[0].Real() >= 0.5);
}
void FnKeyboardKeyPress(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
  // Goes through the handler a real key uses, so the key map applies and a press edge is made only
  // if the mapped key was not already held.
  InputKeyDown(Int(a[0]));
}
void FnKeyboardKeyRelease(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
  InputKeyUp(Int(a[0]));
}
void FnKeyboardSetMap(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
  const int32_t k = Int(a[0]);
  // Only the source code is range-checked. Mapping a key to a code outside 0..255 makes the
  // handlers ignore that key.
  if (InKeys(k)) S().key_map[size_t(k)] = Int(a[1]);
}
void FnKeyboardGetMap(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  // Codes outside 0..255 return themselves.
  r.SetReal(Mapped(Int(a[0])));
}
void FnKeyboardUnsetMap(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue*) {
  for (int32_t i = 0; i < kKeys; ++i) S().key_map[size_t(i)] = i;
}
void FnKeyboardClear(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
  // Queued events are handled first, so one already waiting cannot set the flags again right after
  // they are cleared.
  ProcessMessages();
  const int32_t k = Int(a[0]);
  if (!InKeys(k)) return;
  S().down[size_t(k)] = S().pressed[size_t(k)] = S().released[size_t(k)] = false;
}

// Waiting needs a window that can deliver events; without one nothing could ever end
// the wait, so it returns at once.
template <class Done>
void WaitFor(Done done) {
  ProcessMessages();
  // Polls every 50 ms. The loop also ends when the runtime stops running, for example when the
  // event pump reports failure.
  while (!done() && !Runtime().options.headless && Runtime().running) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ProcessMessages();
  }
}
void FnKeyboardWait(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue*) {
  // Zeroed first so that only a key arriving after the call ends the wait; InputKeyDown sets it to
  // the mapped code.
  Input().keyboard_lastkey = 0;
  WaitFor([] { return Input().keyboard_lastkey != 0; });
}
void FnMouseCheckButton(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  SetBool(r, CheckButtons(S().button_down, Int(a[0])));
}
void FnMouseCheckButtonPressed(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  SetBool(r, CheckButtons(S().button_pressed, Int(a[0])));
}
void FnMouseCheckButtonReleased(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  SetBool(r, CheckButtons(S().button_released, Int(a[0])));
}
void FnMouseWheelUp(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue*) { SetBool(r, S().wheel_up); }
void FnMouseWheelDown(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue*) {
  SetBool(r, S().wheel_down);
}
void FnMouseClear(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
  ProcessMessages();
  const int32_t b = Int(a[0]);
  // Only buttons 1 to 3 can be cleared, so -1 and 0 do nothing here.
  if (b < 1 || b > 3) return;
  S().button_down[size_t(b)] = S().button_pressed[size_t(b)] = S().button_released[size_t(b)] = false;
}
void FnMouseWait(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue*) {
  // InputMouseDown sets it to 1, 2 or 3, so any button ends the wait.
  Input().mouse_lastbutton = 0;
  WaitFor([] { return Input().mouse_lastbutton != 0; });
}
void FnIoClear(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue*) {
  // Queued events are processed before the clear, so none of them outlives it.
  ProcessMessages();
  ClearAllInput();
}
void FnIoHandle(CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue*) { ProcessMessages(); }

// Joystick 2 is the system's second joystick; every other id means the first.
int SystemJoystick(const RValue& id) { return Int(id) == 2 ? 1 : 0; }

// Both helpers return the platform query's result. Their callers fall back to an empty string,
// zero or false when it fails.
bool JoyCaps(const RValue& id, platform::JoystickCaps& caps) {
  return platform::QueryJoystickCaps(SystemJoystick(id), &caps);
}
bool JoyPos(const RValue& id, platform::JoystickPosition& pos) {
  return platform::QueryJoystickPosition(SystemJoystick(id), &pos);
}

void FnJoystickExists(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickPosition p;
  SetBool(r, JoyPos(a[0], p));
}
void FnJoystickName(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickCaps c;
  r.SetString(JoyCaps(a[0], c) ? c.name : std::string());
}
void FnJoystickAxes(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickCaps c;
  r.SetReal(JoyCaps(a[0], c) ? c.axes : 0);
}
void FnJoystickButtons(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickCaps c;
  r.SetReal(JoyCaps(a[0], c) ? c.buttons : 0);
}
void FnJoystickHasPov(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickCaps c;
  SetBool(r, JoyCaps(a[0], c) && c.has_pov);
}
// The numeric-keypad key laid out like the stick: 97 to 105, 101 in the centre (and
// when there is no joystick).
void FnJoystickDirection(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickPosition p;
  if (!JoyPos(a[0], p)) {
    r.SetReal(101);
    return;
  }
  const uint32_t x = p.axis[0], y = p.axis[1];
  // Columns 1 to 3 run from low to high x, and rows 6, 3, 0 from low to high y. Example: x 10000
  // and y 50000 give c 1 and row 0, so 97; both axes mid-range give 101.
  const int c = x < 20000 ? 1 : x > 44000 ? 3 : 2;
  const int row = y < 20000 ? 6 : y > 44000 ? 0 : 3;
  r.SetReal(96 + row + c);
}
void FnJoystickCheckButton(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickPosition p;
  const int32_t n = Int(a[1]);
  // The range test comes first, so a bad button number answers false without a query. Button n is
  // bit n-1.
  SetBool(r, n >= 1 && n <= 32 && JoyPos(a[0], p) && (p.buttons >> (n - 1)) & 1u);
}
template <int kAxis>
void FnJoystickAxis(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickPosition p;
  // A raw 0 gives -1, 32767 gives 0, and 65534 gives 1.
  r.SetReal(JoyPos(a[0], p) ? p.axis[kAxis] / 32767.0 - 1.0 : 0.0);
}
void FnJoystickPov(CInstanceBase*, CInstanceBase*, int32_t, RValue& r, RValue* a) {
  platform::JoystickPosition p;
  // Dividing by 100 gives degrees. Any result above 360, including the 1000 used when the query
  // fails, answers -1.
  const double degrees = JoyPos(a[0], p) ? p.pov / 100.0 : 1000.0;
  r.SetReal(degrees > 360 ? -1.0 : degrees);
}

// ---- scripted input ----

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts an optional leading '-' followed by decimal digits only, with no '+', spaces or empty
// digits. The magnitude is checked after each digit against 1000000000. So "-12" gives -12, and
// "2000000000" fails before it could overflow int32.
bool ParseNumber(const std::string& s, int32_t& out) {
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    if (v > 1000000000) return false;
  }
  out = int32_t(s[0] == '-' ? -v : v);
  return true;
}

bool ParseButton(std::string s, int32_t& b) {
  // Names are case-insensitive, and a number also works: "2" and "RIGHT" both give 2, while "4"
  // parses but fails the range check.
  s = Lower(s);
  if (s == "left") b = 1;
  else if (s == "right") b = 2;
  else if (s == "middle") b = 3;
  else if (!ParseNumber(s, b)) return false;
  return b >= 1 && b <= 3;
}

}  // namespace

// ---- handlers ----

void InputKeyDown(int32_t c) {
  InputState& s = S();
  // direct tracks the raw code, and all other state uses the mapped one. Example: with 65 mapped
  // to 66, a key-down of 65 sets direct[65] and down[66], and keyboard_lastkey becomes 66.
  if (InKeys(c)) s.direct[size_t(c)] = true;
  const int32_t k = Mapped(c);
  if (!InKeys(k)) return;
  InputVariables& v = Input();
  v.keyboard_lastkey = k;
  v.keyboard_key = k;
  // Auto-repeat sends more key-downs; only the first one presses the key.
  if (!s.down[size_t(k)]) s.pressed[size_t(k)] = true;
  s.down[size_t(k)] = true;
}

void InputKeyUp(int32_t c) {
  InputState& s = S();
  if (InKeys(c)) s.direct[size_t(c)] = false;
  const int32_t k = Mapped(c);
  if (!InKeys(k)) return;
  InputVariables& v = Input();
  // Cleared only if the released key is the one held last, so releasing an earlier key keeps
  // keyboard_key.
  if (v.keyboard_key == k) v.keyboard_key = 0;
  s.down[size_t(k)] = false;
  // released is set even if the key was not held.
  s.released[size_t(k)] = true;
}

void InputCharacter(uint8_t ch) {
  InputVariables& v = Input();
  // Set for every byte, control characters included.
  v.keyboard_lastchar = std::string(1, char(ch));
  std::string& t = v.keyboard_string;
  // Trimming happens before the append and keeps the newest 1024 bytes, so the string reaches at
  // most 1025.
  if (t.size() > kKeptTyped) t.erase(0, t.size() - kKeptTyped);
  // Byte 8 deletes the last character. Other bytes below 32 are not stored, and bytes 128 to 255
  // are.
  if (ch == 8) {
    if (!t.empty()) t.pop_back();
  } else if (ch >= 32) {
    t.push_back(char(ch));
  }
}

void InputMouseDown(int32_t b) {
  // Unlike keys, there is no auto-repeat check: every down sets a press edge.
  if (b < 1 || b > 3) return;
  InputVariables& v = Input();
  v.mouse_lastbutton = b;
  v.mouse_button = b;
  S().button_down[size_t(b)] = true;
  S().button_pressed[size_t(b)] = true;
}

void InputMouseUp(int32_t b) {
  if (b < 1 || b > 3) return;
  // Cleared whichever button goes up, even if another is still held.
  Input().mouse_button = 0;
  S().button_down[size_t(b)] = false;
  S().button_released[size_t(b)] = true;
}

// Both flags can be set in one step; ClearStepInput resets them.
void InputWheel(bool up) { (up ? S().wheel_up : S().wheel_down) = true; }

void InputMouseMoved(int32_t x, int32_t y) { SetMouseClientPosition(x, y); }

void InputCloseButton() {
  RuntimeState& rt = Runtime();
  // With close_as_esc, the close acts as a held Escape that also sets keyboard_lastkey, so
  // HandleSpecialKeys treats it like the Escape key. No press edge is made, and the key map is
  // bypassed. Otherwise every instance gets the close-button event.
  if (rt.game && rt.game->settings.close_as_esc) {
    S().down[kKeyEscape] = true;
    Input().keyboard_key = kKeyEscape;
    Input().keyboard_lastkey = kKeyEscape;
  } else {
    PerformOnAll(kEvOther, kOtherCloseButton);
  }
}

platform::InputSink& GameInputSink() {
  // Used for live input, and by DeliverBefore when it is given no sink.
  static Sink sink;
  return sink;
}

// Leaves the key map, the direct flags and the stored mouse points as they are.
void ClearAllInput() {
  InputState& s = S();
  InputVariables& v = Input();
  v.keyboard_string.clear();
  v.keyboard_lastkey = v.keyboard_key = 0;
  v.keyboard_lastchar.clear();
  s.down.fill(false);
  s.pressed.fill(false);
  s.released.fill(false);
  v.mouse_lastbutton = v.mouse_button = 0;
  s.button_down.fill(false);
  s.button_pressed.fill(false);
  s.button_released.fill(false);
  s.wheel_up = s.wheel_down = false;
}

// Clears only one-step edges and wheel flags, so held keys and buttons carry into the next step.
void ClearStepInput() {
  InputState& s = S();
  s.pressed.fill(false);
  s.released.fill(false);
  s.button_pressed.fill(false);
  s.button_released.fill(false);
  s.wheel_up = s.wheel_down = false;
}

void ResetInput() {
  // Unlike ClearAllInput, this also restores the identity key map and clears direct and the stored
  // points. It then reattaches the window when both a game and a window exist.
  S() = InputState();
  ClearAllInput();
  if (Runtime().game && Graphics().window) AttachGameWindow(Runtime().game->settings);
}

void SetGameInformationHook(void (*show)()) { g_show_game_information = show; }

std::string SpecialKeySaveFile() {
  const RuntimeState& rt = Runtime();
  // Example: game id 42 gives "_save42.sav". Without a loaded game, the id used is 0.
  return "_save" + std::to_string(rt.game ? rt.game->game_id : 0) + ".sav";
}

std::string NextScreenshotName() {
  // Bounded, so that a folder full of screenshots cannot hang the step.
  for (int64_t n = 100; n < 100 + 1000000; ++n) {
    // Numbering starts at 100 and the first free name wins. An empty result tells the F9 handler
    // to skip the capture.
    std::string name = "screenshot" + std::to_string(n) + ".png";
    if (!platform::FileExists(name)) return name;
  }
  return std::string();
}

// Key numbers here are mapped codes, since only mapped codes are stored.
bool KeyCheck(int32_t key) { return CheckKeys(S().down, key); }
bool KeyCheckPressed(int32_t key) { return CheckKeys(S().pressed, key); }
bool KeyCheckReleased(int32_t key) { return CheckKeys(S().released, key); }
bool MouseCheck(int32_t button) { return CheckButtons(S().button_down, button); }

void HandleSpecialKeys() {
  RuntimeState& rt = Runtime();
  if (!rt.game) return;
  const GameSettings& settings = rt.game->settings;
  InputVariables& v = Input();
  // keyboard_lastkey is the last mapped key down since it was last zeroed; only keys whose game
  // setting is on act.
  const int32_t key = v.keyboard_lastkey;
  const bool acts = (key == kKeyF1 && settings.f1_game_info) || (key == kKeyEscape && settings.esc_ends_game) ||
                    (key == kKeyF4 && settings.f4_full_screen) ||
                    ((key == kKeyF5 || key == kKeyF6) && settings.f5_save_f6_load) ||
                    (key == kKeyF9 && settings.f9_screenshot);
  if (!acts) return;
  // Consumed before acting, so the same key does not act again in a later step.
  v.keyboard_lastkey = 0;
  switch (key) {
    case kKeyF1:
      if (g_show_game_information) {
        g_show_game_information();
        // Input gathered while the information was shown is dropped.
        ClearAllInput();
      }
      break;
    case kKeyEscape:
      rt.pending_room = kRoomEndGame;
      break;
    case kKeyF4:
      SetWindowFullscreen(!WindowFullscreen());
      break;
    case kKeyF5:
      SaveGame(SpecialKeySaveFile());
      break;
    case kKeyF6:
      // At once, unlike game_load: the step goes on in the loaded state.
      LoadGame(SpecialKeySaveFile());
      break;
    case kKeyF9: {
      const std::string name = NextScreenshotName();
      if (!name.empty()) SaveScreenshot(name);
      break;
    }
  }
}

void KeyboardEvents(DispatchFn dispatch) {
  InputState& s = S();
  // Held events go first, then press, then release. A room change asked for by one group stops the
  // later groups.
  KeyEventsOver(dispatch, kEvKeyboard, s.down, &s.pressed);
  if (Runtime().RoomChangePending()) return;
  KeyEventsOver(dispatch, kEvKeyPress, s.pressed, nullptr);
  if (Runtime().RoomChangePending()) return;
  KeyEventsOver(dispatch, kEvKeyRelease, s.released, nullptr);
}

void JoystickEvents(DispatchFn dispatch) {
  // Directions and buttons of each joystick are mouse-kind events (left, right, up, down,
  // then buttons 1 to 8 after a gap of one); they repeat in every step while they hold.
  constexpr int32_t kFirst[2] = {kMouseJoystick1Left, kMouseJoystick2Left};
  for (int joy = 0; joy < 2; ++joy) {
    if (Runtime().RoomChangePending()) return;
    platform::JoystickPosition p;
    // A joystick that cannot be queried sends nothing.
    if (!platform::QueryJoystickPosition(joy, &p)) continue;
    // Example: button 1 is base+5 and button 8 is base+12; base+4 is never sent.
    const int32_t base = kFirst[joy];
    if (p.axis[0] < 20000) dispatch(kEvMouse, base);
    if (p.axis[0] > 44000) dispatch(kEvMouse, base + 1);
    if (p.axis[1] < 20000) dispatch(kEvMouse, base + 2);
    if (p.axis[1] > 44000) dispatch(kEvMouse, base + 3);
    for (int32_t b = 1; b <= 8; ++b)
      if ((p.buttons >> (b - 1)) & 1u) dispatch(kEvMouse, base + 4 + b);
  }
}

void MouseEvents(DispatchFn dispatch) {
  InputState& s = S();
  RuntimeState& rt = Runtime();
  // The window or the views may have changed since the mouse last moved.
  RefreshMouseRoomPosition();
  // previous_* keep the last call's point, so enter and leave compare this step's point with the
  // last step's.
  s.previous_x = s.point_x;
  s.previous_y = s.point_y;
  s.point_x = int32_t(RoundHalfEven(Input().mouse_x));
  s.point_y = int32_t(RoundHalfEven(Input().mouse_y));
  const int32_t x = s.point_x, y = s.point_y;
  bool any = false;
  for (int32_t b = 1; b <= 3; ++b) {
    // A button pressed and released within one step still counts as held this step, because
    // pressed stays set until ClearStepInput.
    if (!s.button_down[size_t(b)] && !s.button_pressed[size_t(b)]) continue;
    // Instance events reach only instances under the point, while the global ones go through
    // dispatch. Example: for the right button, b is 2, so the number is kMouseLeftButton+1.
    DispatchAt(kEvMouse, kMouseLeftButton - 1 + b, x, y);
    dispatch(kEvMouse, kMouseGlobalLeftButton - 1 + b);
    any = true;
  }
  // The no-button event goes only to instances under the point.
  if (!any) DispatchAt(kEvMouse, kMouseNoButton, x, y);
  for (int32_t b = 1; b <= 3; ++b) {
    if (!s.button_pressed[size_t(b)]) continue;
    DispatchAt(kEvMouse, kMouseLeftPress - 1 + b, x, y);
    // The generic global press is sent once per pressed button, before that button's own global
    // press.
    dispatch(kEvMouse, kMouseGlobalPress);
    dispatch(kEvMouse, kMouseGlobalLeftPress - 1 + b);
  }
  for (int32_t b = 1; b <= 3; ++b) {
    if (!s.button_released[size_t(b)]) continue;
    DispatchAt(kEvMouse, kMouseLeftRelease - 1 + b, x, y);
    dispatch(kEvMouse, kMouseGlobalRelease);
    dispatch(kEvMouse, kMouseGlobalLeftRelease - 1 + b);
  }
  // Button events do not check for a room change until here. Once one is pending, enter, leave and
  // wheel events are skipped.
  if (rt.RoomChangePending()) return;
  DispatchCrossing(kMouseEnter, x, y, s.previous_x, s.previous_y);
  DispatchCrossing(kMouseLeave, s.previous_x, s.previous_y, x, y);
  if (s.wheel_up) dispatch(kEvMouse, kMouseWheelUp);
  if (s.wheel_down) dispatch(kEvMouse, kMouseWheelDown);
}

KV_REGISTRATION void RegisterInputFunctions() {
  // Each name is registered with the count of arguments its function reads from a; the display
  // functions are registered in the same pass.
  AddFunction("keyboard_check", FnKeyboardCheck, 1);
  AddFunction("keyboard_check_pressed", FnKeyboardCheckPressed, 1);
  AddFunction("keyboard_check_released", FnKeyboardCheckReleased, 1);
  AddFunction("keyboard_check_direct", FnKeyboardCheckDirect, 1);
  AddFunction("keyboard_get_numlock", FnKeyboardGetNumlock, 0);
  AddFunction("keyboard_set_numlock", FnKeyboardSetNumlock, 1);
  AddFunction("keyboard_key_press", FnKeyboardKeyPress, 1);
  AddFunction("keyboard_key_release", FnKeyboardKeyRelease, 1);
  AddFunction("keyboard_set_map", FnKeyboardSetMap, 2);
  AddFunction("keyboard_get_map", FnKeyboardGetMap, 1);
  AddFunction("keyboard_unset_map", FnKeyboardUnsetMap, 0);
  AddFunction("keyboard_clear", FnKeyboardClear, 1);
  AddFunction("keyboard_wait", FnKeyboardWait, 0);
  AddFunction("mouse_check_button", FnMouseCheckButton, 1);
  AddFunction("mouse_check_button_pressed", FnMouseCheckButtonPressed, 1);
  AddFunction("mouse_check_button_released", FnMouseCheckButtonReleased, 1);
  AddFunction("mouse_wheel_up", FnMouseWheelUp, 0);
  AddFunction("mouse_wheel_down", FnMouseWheelDown, 0);
  AddFunction("mouse_clear", FnMouseClear, 1);
  AddFunction("mouse_wait", FnMouseWait, 0);
  AddFunction("io_clear", FnIoClear, 0);
  AddFunction("io_handle", FnIoHandle, 0);
  AddFunction("joystick_exists", FnJoystickExists, 1);
  AddFunction("joystick_name", FnJoystickName, 1);
  AddFunction("joystick_axes", FnJoystickAxes, 1);
  AddFunction("joystick_buttons", FnJoystickButtons, 1);
  AddFunction("joystick_has_pov", FnJoystickHasPov, 1);
  AddFunction("joystick_direction", FnJoystickDirection, 1);
  AddFunction("joystick_check_button", FnJoystickCheckButton, 2);
  AddFunction("joystick_xpos", FnJoystickAxis<0>, 1);
  AddFunction("joystick_ypos", FnJoystickAxis<1>, 1);
  AddFunction("joystick_zpos", FnJoystickAxis<2>, 1);
  AddFunction("joystick_rpos", FnJoystickAxis<3>, 1);
  AddFunction("joystick_upos", FnJoystickAxis<4>, 1);
  AddFunction("joystick_vpos", FnJoystickAxis<5>, 1);
  AddFunction("joystick_pov", FnJoystickPov, 1);
  RegisterDisplayFunctions();
}

// ---- scripted input ----

bool ScriptedInput::Load(const std::string& path, std::string& error) {
  std::string text, reason;
  // The read is capped at 64 MiB (64 << 20 bytes). On failure, its reason is reported together
  // with the path.
  if (!ReadRegularFile(path, text, &reason, uint64_t(64) << 20)) {
    error = "cannot read the input file " + path + ": " + reason;
    return false;
  }
  if (!Parse(text, error)) {
    // Parse errors already name the line, so the path is put in front of them.
    error = path + ": " + error;
    return false;
  }
  return true;
}

namespace {
// Answers sorted by step; g_next_answer indexes the first one not yet taken.
std::vector<DialogAnswer> g_answers;

bool ValidAnswer(const std::string& a) {
  // Only the first word and whether anything follows it are checked. "cancel" must stand alone,
  // "button 2" passes, "button" fails, and "text" or "file" pass with or without text. The
  // argument itself is not checked.
  const size_t sp = a.find(' ');
  const std::string word = Lower(a.substr(0, sp));
  if (word == "cancel" || word == "abort" || word == "ignore") return sp == std::string::npos;
  if (word == "text" || word == "file") return true;  // the text may be empty
  if (sp == std::string::npos) return false;
  return word == "button" || word == "key" || word == "menu" || word == "color" || word == "colour";
}
size_t g_next_answer = 0;
}  // namespace

void SetDialogAnswers(std::vector<DialogAnswer> answers) {
  // Stable, so answers for the same step keep their file order.
  std::stable_sort(answers.begin(), answers.end(),
                   [](const DialogAnswer& a, const DialogAnswer& b) { return a.step < b.step; });
  g_answers = std::move(answers);
  g_next_answer = 0;
}

bool TakeDialogAnswer(std::string* text) {
  // now is one past step_counter. Example: an answer for step 3 becomes available once
  // step_counter reaches 2.
  const int64_t now = int64_t(Runtime().step_counter) + 1;
  // Gives one answer per call. An answer whose step has passed stays queued and comes out on the
  // next call, so none is skipped.
  if (g_next_answer >= g_answers.size() || g_answers[g_next_answer].step > now) return false;
  *text = g_answers[g_next_answer++].text;
  return true;
}

// "pad N connect [NAME]", "pad N disconnect", "pad N down|up|press BUTTON",
// "pad N axis AXIS VALUE", and the recorded forms "pad N state X Y Z R U V BUTTONS POV
// AXES NBUTTONS HASPOV [NAME]" and "pad N none". `number` is the word after "pad".
std::string ScriptedInput::ParsePadLine(std::istringstream& words, const std::string& number, int32_t step,
                                        Command c) {
  int32_t n;
  // c arrives by value, with kind and text unset. Pads 1 and 2 become indices 0 and 1.
  if (!ParseNumber(number, n) || (n != 1 && n != 2)) return "pad needs the pad's number, 1 or 2";
  c.a = n - 1;
  std::string what, arg, arg2, rest;
  if (!(words >> what)) return "pad needs connect, disconnect, down, up, press, axis, state or none";
  what = Lower(what);
  // The rest of the line after the word before it: all of it but the one space that
  // separates it when `exact`, else without the spaces in front.
  auto rest_of_line = [&](bool exact) {
    std::string r;
    std::getline(words, r);
    // Example: for the remainder "  Pad", exact mode gives " Pad" and the other mode gives "Pad".
    if (exact) return r.empty() ? r : r.substr(1);
    const size_t at = r.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : r.substr(at);
  };
  if (what == "connect") {
    c.kind = Command::kPadConnect;
    // The name takes the rest of the line, so no trailing-word check applies. A missing name gives
    // "Virtual pad".
    c.text = rest_of_line(false);
    if (c.text.empty()) c.text = "Virtual pad";
    steps_[step].push_back(c);
    return "";
  }
  if (what == "disconnect" || what == "none") {
    c.kind = what == "none" ? Command::kPadNone : Command::kPadDisconnect;
    steps_[step].push_back(c);
  } else if (what == "down" || what == "up" || what == "press") {
    words >> arg;
    c.b = PadButtonFromName(arg);
    if (c.b < 0) return "unknown pad button '" + arg + "'";
    c.kind = Command::kPadButton;
    // c.c is 1 for down and press and 0 for up.
    c.c = what != "up";
    steps_[step].push_back(c);
    if (what == "press") {  // pads are read once a step: released in the next one
      c.c = 0;
      steps_[step + 1].push_back(c);
    }
  } else if (what == "axis") {
    words >> arg >> arg2;
    c.b = PadAxisFromName(arg);
    if (c.b < 0) return "unknown pad axis '" + arg + "'";
    char* end = nullptr;
    const double v = std::strtod(arg2.c_str(), &end);
    // Axes 4 and up take 0 to 1, the others -1 to 1. The value is scaled by 32767 and rounded, so
    // 0.5 gives 16384 and -1 gives -32767.
    const double low = c.b >= 4 ? 0.0 : -1.0;
    // Fails on empty text, on characters after the number, or on a value out of range. The negated
    // test also rejects NaN.
    if (arg2.empty() || *end || !(v >= low && v <= 1.0))
      return std::string("pad axis needs a value from ") + (c.b >= 4 ? "0" : "-1") + " to 1";
    c.c = int32_t(std::lround(v * 32767.0));
    c.kind = Command::kPadAxis;
    steps_[step].push_back(c);
  } else if (what == "state") {
    // Eleven non-negative numbers in the order the message lists; an optional name follows.
    for (int i = 0; i < 11; ++i) {
      int32_t v;
      if (!(words >> arg) || !ParseNumber(arg, v) || v < 0)
        return "pad state needs X Y Z R U V BUTTONS POV AXES NBUTTONS HASPOV and a name";
      c.values.push_back(uint32_t(v));
    }
    // Exact mode keeps the name's own leading spaces after the single separator.
    c.text = rest_of_line(true);
    c.kind = Command::kPadState;
    steps_[step].push_back(c);
    return "";
  } else {
    return "unknown pad command '" + what + "'";
  }
  // Reached only by the disconnect, none, button and axis forms; any extra word there is an error.
  if (words >> rest) return "unexpected '" + rest + "'";
  return "";
}

bool ScriptedInput::Parse(const std::string& text, std::string& error) {
  // Each line is "STEP VERB ...", and commands are appended to steps_[STEP] in file order. An
  // error clears steps_ and leaves the dialog answers as they were, since answers are installed
  // only after every line parses.
  steps_.clear();
  std::vector<DialogAnswer> answers;
  std::istringstream lines(text);
  std::string line;
  int line_no = 0;
  while (std::getline(lines, line)) {
    ++line_no;
    // Lets files with CRLF line endings parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(line_no) + ": " + why;
      steps_.clear();
      return false;
    };
    std::istringstream words(line);
    std::string step_word, verb;
    // Blank lines and lines whose first word starts with '#' are skipped.
    if (!(words >> step_word) || step_word[0] == '#') continue;
    int32_t step;
    if (!ParseNumber(step_word, step) || step < 1) return fail("a step number (1 or more) must come first");
    if (!(words >> verb)) return fail("nothing to do at step " + step_word);
    verb = Lower(verb);
    Command c{};
    std::string arg, arg2, rest;
    // The position just after the verb, which type and answer use to take the raw rest of the
    // line. It is -1 when the stream cannot report a position, which gives empty text.
    const std::streamoff after_verb = words.tellg();
    words >> arg;
    if (verb == "down" || verb == "up" || verb == "press") {
      if (!ParseKeyName(arg, c.a)) return fail("unknown key '" + arg + "'");
      c.kind = verb == "up" ? Command::kKeyUp : Command::kKeyDown;
      steps_[step].push_back(c);
      // press queues down then up in the same step. The held event still sees the key through its
      // pressed flag.
      if (verb == "press") {
        c.kind = Command::kKeyUp;
        steps_[step].push_back(c);
      }
    } else if (verb == "type") {
      // The rest of the line after one space, as typed characters: UTF-8 as a keyboard
      // delivers it, so the game sees Windows-1252 ("€" is 128); bytes that are not UTF-8
      // are typed as they are.
      const size_t at = after_verb < 0 ? line.size() : size_t(after_verb) + 1;
      // One character after the verb is skipped as the separator. Example: "5 type  a" types " a".
      c.text = at <= line.size() ? Utf8ToCp1252(line.substr(at)) : "";
      if (c.text.empty()) return fail("type needs the characters to type");
      c.kind = Command::kText;
      steps_[step].push_back(c);
    } else if (verb == "char") {
      // The code becomes one typed byte, so "char 8" acts as a backspace in keyboard_string.
      if (!ParseNumber(arg, c.a) || c.a < 0 || c.a > 255) return fail("char needs a code 0 to 255");
      c.kind = Command::kText;
      c.text = std::string(1, char(c.a));
      steps_[step].push_back(c);
    } else if (verb == "mousedown" || verb == "mouseup" || verb == "click") {
      if (!ParseButton(arg, c.a)) return fail("unknown mouse button '" + arg + "'");
      c.kind = verb == "mouseup" ? Command::kMouseUp : Command::kMouseDown;
      steps_[step].push_back(c);
      // click, like press, queues down and up in one step.
      if (verb == "click") {
        c.kind = Command::kMouseUp;
        steps_[step].push_back(c);
      }
    } else if (verb == "wheel") {
      arg = Lower(arg);
      if (arg != "up" && arg != "down") return fail("wheel needs up or down");
      c.kind = arg == "up" ? Command::kWheelUp : Command::kWheelDown;
      steps_[step].push_back(c);
    } else if (verb == "mouse") {
      words >> arg2;
      // Coordinates may be negative, since ParseNumber accepts a leading '-'.
      if (!ParseNumber(arg, c.a) || !ParseNumber(arg2, c.b)) return fail("mouse needs X and Y");
      c.kind = Command::kMove;
      steps_[step].push_back(c);
    } else if (verb == "close") {
      c.kind = Command::kClose;
      steps_[step].push_back(c);
    } else if (verb == "pad") {
      // ParsePadLine queues its own commands and does its own trailing-word check.
      if (std::string why = ParsePadLine(words, arg, step, c); !why.empty()) return fail(why);
      continue;
    } else if (verb == "answer") {
      // The rest of the line: what the next window is answered with.
      const size_t at = after_verb < 0 ? line.size() : size_t(after_verb) + 1;
      std::string answer = at <= line.size() ? Utf8ToCp1252(line.substr(at)) : "";
      if (!ValidAnswer(answer)) return fail("answer needs button N, key K, text T, menu N, color N, file F, cancel, abort or ignore");
      // Answers bypass steps_ and are installed only after the whole file parses.
      answers.push_back(DialogAnswer{step, answer});
      continue;
    } else {
      return fail("unknown command '" + verb + "'");
    }
    // type is exempt because its text already took the rest of the line.
    if (verb != "type" && (words >> rest)) return fail("unexpected '" + rest + "'");
  }
  SetDialogAnswers(std::move(answers));
  return true;
}

void ScriptedInput::DeliverBefore(int64_t step, platform::InputSink* to) const {
  // Runs this step's commands in file order, into the given sink or, when to is null, into the
  // game sink. Pad commands go straight to the platform's pads whatever sink is used.
  auto it = steps_.find(step);
  if (it == steps_.end()) return;
  platform::InputSink& sink = to ? *to : GameInputSink();
  for (const Command& c : it->second) {
    switch (c.kind) {
      case Command::kKeyDown:
        sink.KeyDown(c.a);
        break;
      case Command::kKeyUp:
        sink.KeyUp(c.a);
        break;
      case Command::kText:
        // Each byte becomes one character event.
        for (char ch : c.text) sink.Character(uint8_t(ch));
        break;
      case Command::kMouseDown:
        sink.MouseDown(c.a);
        break;
      case Command::kMouseUp:
        sink.MouseUp(c.a);
        break;
      case Command::kWheelUp:
        sink.Wheel(true);
        break;
      case Command::kWheelDown:
        sink.Wheel(false);
        break;
      case Command::kMove:
        sink.MouseMoved(c.a, c.b);
        break;
      case Command::kClose:
        sink.CloseButton();
        break;
      case Command::kPadConnect: {
        std::string why;
        // A failed connect is reported on stderr, and replay goes on.
        if (!platform::ConnectVirtualPad(c.a, c.text, &why)) std::fprintf(stderr, "kvrun: pad %d: %s\n", c.a + 1, why.c_str());
        break;
      }
      case Command::kPadDisconnect:
        platform::DisconnectVirtualPad(c.a);
        break;
      case Command::kPadButton:
        platform::SetVirtualPadButton(c.a, c.b, c.c != 0);
        break;
      case Command::kPadAxis:
        // Parse limits the value to -32767..32767, so it fits int16.
        platform::SetVirtualPadAxis(c.a, c.b, int16_t(c.c));
        break;
      case Command::kPadState: {
        platform::JoystickPosition p;
        // The values follow the state line's order: axes first, buttons at 6, POV at 7, then axis
        // count, button count and POV flag, which become the capabilities.
        for (int i = 0; i < platform::kJoystickAxes; ++i) p.axis[i] = c.values[size_t(i)];
        p.buttons = c.values[6];
        p.pov = c.values[7];
        platform::JoystickCaps caps{c.text, int(c.values[8]), int(c.values[9]), c.values[10] != 0};
        platform::SetRecordedPad(c.a, &caps, &p);
        break;
      }
      case Command::kPadNone:
        platform::SetRecordedPad(c.a, nullptr, nullptr);
        break;
    }
  }
}

}  // namespace kv
