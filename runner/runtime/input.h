// Keyboard and mouse input: the input state that window events fill between steps, the
// keyboard and mouse events it turns into during a step, the input functions of game
// code, and scripted input for headless runs.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace kv {

namespace platform {
class InputSink;
}

// The window-event handlers of the game window (keys arrive as virtual-key numbers).
void InputKeyDown(int32_t key);
void InputKeyUp(int32_t key);
void InputCharacter(uint8_t ch);
void InputMouseDown(int32_t button);
void InputMouseUp(int32_t button);
void InputWheel(bool up);
void InputMouseMoved(int32_t x, int32_t y);
// The close button: acts as Escape or performs the close-button event (never ends the
// game by itself).
void InputCloseButton();

// The sink that hands window events to the handlers above.
platform::InputSink& GameInputSink();

// Clears every key, button and wheel state and the typed text (the key map stays).
void ClearAllInput();
// The per-step part: pressed, released and wheel flags.
void ClearStepInput();
// Resets the key map to the identity and clears all input (at start). Once the game
// window exists this also installs the window side: the game's window settings apply.
void ResetInput();

// Queries of the state (keys 0 no key, 1 any key; buttons -1 any, 0 none).
bool KeyCheck(int32_t key);
bool KeyCheckPressed(int32_t key);
bool KeyCheckReleased(int32_t key);
bool MouseCheck(int32_t button);

// Parts of one step. Dispatch is the plain dispatch of the main loop.
using DispatchFn = void (*)(int32_t kind, int32_t number);
// Special keys acting from keyboard_lastkey before any event, each when its game setting
// allows it: F1 shows the game information, Escape ends the game, F4 toggles full screen,
// F5 saves and F6 loads the game "_save<game id>.sav", F9 saves a screenshot.
void HandleSpecialKeys();
void KeyboardEvents(DispatchFn dispatch);
// The joystick events of the first and the second joystick (directions and buttons 1-8).
void JoystickEvents(DispatchFn dispatch);
void MouseEvents(DispatchFn dispatch);

// What F1 calls; an empty hook does nothing.
void SetGameInformationHook(void (*show)());
// The file F5 saves to and F6 loads from.
std::string SpecialKeySaveFile();
// The first "screenshot<n>.png" (n from 100) that does not exist yet, as F9 writes it.
std::string NextScreenshotName();

// Adds the input functions of game code.
void RegisterInputFunctions();

// Input read from a text file: per step, keys, characters, buttons, wheel and mouse
// position, fed through the same handlers as window events (format in docs/input.md).
// Answers for the runner's windows (messages, questions, menus, dialogs, the error
// window), given by `answer` lines of scripted input: each is taken by the next window
// that opens at or after its step.
struct DialogAnswer {
  int64_t step = 1;
  std::string text;  // the line after "answer ", e.g. "button 2" or "text Alice"
};
void SetDialogAnswers(std::vector<DialogAnswer> answers);
// The next answer due by now (the running step counted from 1); false when none is.
bool TakeDialogAnswer(std::string* text);

class ScriptedInput {
 public:
  // Reads the file; false with a message naming the line on a problem.
  bool Load(const std::string& path, std::string& error);
  bool Parse(const std::string& text, std::string& error);
  // Delivers the events meant to arrive before step `step` (steps count from 1).
  // Delivers the events meant to arrive before step `step` to `sink` (null: the game's).
  void DeliverBefore(int64_t step, platform::InputSink* sink = nullptr) const;

  struct Command {
    enum Kind {
      kKeyDown, kKeyUp, kText, kMouseDown, kMouseUp, kWheelUp, kWheelDown, kMove, kClose,
      kPadConnect, kPadDisconnect, kPadButton, kPadAxis, kPadState, kPadNone
    };
    Kind kind;
    int32_t a = 0, b = 0, c = 0;  // pads: a the slot (0, 1), b the button or axis, c its value
    std::string text;
    std::vector<uint32_t> values;  // a recorded pad state
  };

 private:
  std::string ParsePadLine(std::istringstream& words, const std::string& number, int32_t step, Command c);

 private:
  std::map<int64_t, std::vector<Command>> steps_;
};

}  // namespace kv
