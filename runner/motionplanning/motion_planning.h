// Motion planning: straight-line and potential-field steps of an instance towards a goal,
// paths built by simulating such steps, and the grids whose shortest cell routes become
// paths. The step and path operations are here for the actions as well as for game code.
#pragma once

#include <cstdint>

namespace kv {

class CInstance;
class CPath;
class CGrid;

// The potential-field settings, shared by every instance.
struct PotentialSettings {
  double max_rotation = 30;  // largest change of direction in one step, degrees
  double rotation_step = 10; // angle between tried directions, degrees
  double ahead = 3;          // how many steps ahead a direction must be free
  bool on_spot = true;       // turn on the spot when no direction works
};
PotentialSettings& GetPotentialSettings();

// Whether the instance could stand at (x, y): obj -3 means no solid instance there (or no
// instance at all with check_all); any other obj means no instance of obj there.
bool MotionPlaceFree(CInstance& inst, double x, double y, int32_t obj, bool check_all);

// One step towards the goal; true when the goal was within the step (even when the final
// move was blocked).
bool LinearStep(CInstance& inst, double xgoal, double ygoal, double stepsize, int32_t obj,
                bool check_all);
bool PotentialStep(CInstance& inst, double xgoal, double ygoal, double stepsize, int32_t obj,
                   bool check_all);

// Simulates steps and writes the positions into the path (straight, open); the instance
// ends where it started. True when the goal was reached.
bool LinearPath(CInstance& inst, CPath& path, double xgoal, double ygoal, double stepsize,
                int32_t obj, bool check_all);
bool PotentialPath(CInstance& inst, CPath& path, double xgoal, double ygoal, double stepsize,
                   double factor, int32_t obj, bool check_all);

// The grid with that id, or nullptr.
CGrid* FindGrid(int64_t id);
// Destroys every grid (the table becomes empty).
void ClearGrids();

// mp_* in the function table.
void RegisterMotionPlanningFunctions();

}  // namespace kv
