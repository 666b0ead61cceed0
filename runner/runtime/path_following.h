// Instances following paths: starting a path, one step along it with the end actions,
// and the script functions that start, end, query and edit paths.
#pragma once

#include <cstdint>

namespace kv {

class CInstance;

// Path end actions: what an instance does when it reaches an end of its path. Any other
// value stops, as kPathEndStop does.
inline constexpr int32_t kPathEndStop = 0;
inline constexpr int32_t kPathEndRestart = 1;
inline constexpr int32_t kPathEndContinue = 2;
inline constexpr int32_t kPathEndReverse = 3;

// Starts path `path` for the instance (a negative path only sets the path index). A path
// that does not exist, has no length or a negative scale leaves the instance without a
// path. An absolute path places the instance at its start point; a relative one starts
// where the instance stands. A negative speed runs from the end to the start.
void StartPath(CInstance& inst, int32_t path, bool relative, double speed, double scale,
               double orientation, int32_t end_action);

// Moves the instance one step along its path and leaves it with speed 0 and its direction
// along the path. True when an end of the path was reached in this step (the caller then
// performs the end-of-path event).
bool PathStep(CInstance& inst);

// path_start, path_end and the path resource functions.
void RegisterPathFunctions();

}  // namespace kv
