/*
 * Turns key names and game-pad control names into numbers with fixed tables, ignoring letter case.
 * ParsePadControl builds on the button and axis lookups, whose table order gives each control its
 * number.
 */
#include "base/input_names.h"

#include <cctype>

namespace kv {
namespace {

struct KeyName {
  const char* name;
  int32_t key;
};
constexpr KeyName kKeyNames[] = {
    {"backspace", 8}, {"tab", 9},      {"enter", 13},   {"return", 13},   {"shift", 16},
    {"control", 17},  {"ctrl", 17},    {"alt", 18},     {"pause", 19},    {"escape", 27},
    {"esc", 27},      {"space", 32},   {"pageup", 33},  {"pagedown", 34}, {"end", 35},
    {"home", 36},     {"left", 37},    {"up", 38},      {"right", 39},    {"down", 40},
    {"insert", 45},   {"delete", 46},  {"add", 107},    {"subtract", 109}, {"lshift", 160},
    {"rshift", 161},  {"lcontrol", 162}, {"rcontrol", 163}, {"lalt", 164}, {"ralt", 165},
};

constexpr const char* kButtonNames[kPadButtons] = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder",
    "rightshoulder", "dpup", "dpdown", "dpleft", "dpright"};
constexpr const char* kAxisNames[kPadAxes] = {"leftx", "lefty", "rightx", "righty", "lefttrigger", "righttrigger"};

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// At most nine digits, so the value always fits an int32 without overflow; signs and any other
// characters are refused.
bool SmallNumber(const std::string& s, int32_t& out) {
  if (s.empty() || s.size() > 9) return false;
  int32_t v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

bool ParseKeyName(const std::string& name, int32_t& key) {
  // An all-digit name is taken as a key number, never as a character: "1" gives 1 and "300" fails,
  // while "vk_1" reaches the letter-or-digit case and gives '1', code 49.
  if (SmallNumber(name, key)) return key < 256;
  std::string s = Lower(name);
  if (s.rfind("vk_", 0) == 0) s = s.substr(3);
  if (s.size() == 1 && std::isalnum(static_cast<unsigned char>(s[0]))) {
    // Letters give their upper-case code, so "a" gives 65.
    key = std::toupper(static_cast<unsigned char>(s[0]));
    return true;
  }
  int32_t n;
  if (s.size() >= 2 && s[0] == 'f' && SmallNumber(s.substr(1), n) && n >= 1 && n <= 12) {
    // f1 gives 112 and f12 gives 123; "f" alone was already taken as the letter F.
    key = 111 + n;
    return true;
  }
  // "numpad0" gives 96; a bare "numpad" matches nothing here and falls through to the table.
  if (s.rfind("numpad", 0) == 0 && SmallNumber(s.substr(6), n) && n <= 9) {
    key = 96 + n;
    return true;
  }
  for (const KeyName& k : kKeyNames)
    if (s == k.name) {
      key = k.key;
      return true;
    }
  return false;
}

const char* PadButtonName(int button) { return button >= 0 && button < kPadButtons ? kButtonNames[button] : ""; }
const char* PadAxisName(int axis) { return axis >= 0 && axis < kPadAxes ? kAxisNames[axis] : ""; }

int PadButtonFromName(const std::string& name) {
  const std::string s = Lower(name);
  for (int i = 0; i < kPadButtons; ++i)
    if (s == kButtonNames[i]) return i;
  return -1;
}

int PadAxisFromName(const std::string& name) {
  const std::string s = Lower(name);
  for (int i = 0; i < kPadAxes; ++i)
    if (s == kAxisNames[i]) return i;
  return -1;
}

bool ParsePadControl(const std::string& name, PadControl* out) {
  *out = PadControl{};
  if ((out->button = PadButtonFromName(name)) >= 0) return true;
  const int axis = PadAxisFromName(name);
  // Axes 4 and 5 are the triggers in kAxisNames, so they take no suffix, and "lefttrigger+" is
  // refused by the range check below.
  if (axis >= 4) {  // triggers pull one way
    out->axis = axis;
    out->sign = 1;
    return true;
  }
  if (name.size() < 2) return false;
  const char last = name.back();
  // A stick named without "-" or "+", such as "leftx", fails here.
  if (last != '-' && last != '+') return false;
  out->axis = PadAxisFromName(name.substr(0, name.size() - 1));
  if (out->axis < 0 || out->axis >= 4) return false;
  out->sign = last == '-' ? -1 : 1;
  return true;
}

}  // namespace kv
