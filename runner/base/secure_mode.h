// Secure mode: decided once at program start from the registry and fixed for the run.
// It refuses operations that reach outside the game (external libraries, running
// programs, writing or deleting files in other folders, foreign registry keys).
#pragma once

namespace kv {

inline bool& SecureModeFlag() {
  static bool on = false;
  return on;
}
inline bool SecureMode() { return SecureModeFlag(); }

}  // namespace kv
