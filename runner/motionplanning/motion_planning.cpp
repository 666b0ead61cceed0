/*
 * Implements the motion-planning script functions: single steps towards a goal, whole paths built
 * by simulating steps, and grids searched for routes. LinearPath and PotentialPath repeat steps on
 * the instance itself and collect positions in g_points. They then restore the instance and copy
 * the points into a path. Grids live in g_grids under the id mp_grid_create returns, and
 * mp_grid_path fills g_points through CGrid::FindPath.
 */
#include "motionplanning/motion_planning.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/draw_primitives.h"
#include "motionplanning/grid.h"
#include "resources/game_data.h"
#include "resources/path.h"
#include "runtime/collision.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 180.0 / std::numbers::pi;
// A path simulation gives up (as a failure) after this many steps: a tiny step size would
// otherwise keep it running for hours.
constexpr int32_t kMaxPathSteps = 100000;

PotentialSettings g_settings;
// Slot index is the grid id. A destroyed grid leaves a null slot that a later mp_grid_create
// reuses, so the other ids stay stable.
std::vector<std::unique_ptr<CGrid>> g_grids;
// Scratch list of route points, reused so that path building does not allocate per call.
std::vector<RPathPoint> g_points;

// Direction from one point to another, degrees counter-clockwise with y growing downwards.
double PointDirection(double x1, double y1, double x2, double y2) {
  // A vertical line is handled apart to keep the exact values 90 and 270; equal points give 0.
  if (x2 == x1) {
    if (y2 > y1) return 270;
    if (y2 < y1) return 90;
    return 0;
  }
  const double a = std::atan2(y2 - y1, x2 - x1) * kRadToDeg;
  // atan2 assumes y grows upwards, so the sign is flipped into 0..360. From (0,0) to (1,-1) atan2
  // gives -45 and the result is 45; to (1,1) it gives 45 and the result is 315.
  return a <= 0 ? -a : 360 - a;
}

// Brings any angle into 0 up to below 360: -30 becomes -30 - (-1) * 360 = 330.
double Reduce360(double a) { return a - std::floor(a / 360) * 360; }

// The smaller angle between two directions (0 to 180).
double AngleDifference(double a, double b) {
  // Example: 350 and 10 differ by 340, so the result is 360 - 340 = 20.
  const double d = std::fabs(Reduce360(a) - Reduce360(b));
  return d > 180 ? 360 - d : d;
}

// Writes the scratch points into the path as a straight open path.
void WritePath(CPath& path) {
  // The path's kind and closed flag are overwritten each time, and Rebuild runs after the points
  // change.
  path.kind = 0;
  path.closed = false;
  path.points.assign(g_points.begin(), g_points.end());
  path.Rebuild();
}

void AddPoint(double x, double y) { g_points.push_back(RPathPoint{x, y, 100}); }

using arg::Flag;
using arg::Int32;
using arg::Whole;
CInstance* Inst(CInstanceBase* b) { return static_cast<CInstance*>(b); }

// The path named by a script argument; reports the error when it does not exist.
CPath* PathArgument(const RValue& v) {
  // Null both when no game is loaded and when the id names no path; callers then leave the result
  // alone.
  CPath* p = Runtime().game ? Runtime().game->paths.Get(Whole(v)) : nullptr;
  if (!p) ReportRuntimeError("Trying to assign to a non-existing path.", false);
  return p;
}

// The instances whose cells mp_grid_add_instances forbids (marked destroyed ones included).
template <class F>
void ForGridTargets(CInstanceBase* self, CInstanceBase* other, int32_t obj, F f) {
  // -1 picks self, -2 other and -3 every active instance. 100000 and above picks one instance by
  // its id, and 0 and above picks an object through room->Family; other negative values pick
  // nothing.
  if (obj == -1) {
    if (self) f(*Inst(self));
    return;
  }
  if (obj == -2) {
    if (other) f(*Inst(other));
    return;
  }
  RunningRoom* room = Runtime().room;
  if (!room) return;
  if (obj == -3) {
    for (auto& i : room->active) f(*i);
  } else if (obj >= 100000) {
    for (auto& i : room->active)
      if (i->id == obj) {
        f(*i);
        return;
      }
  } else if (obj >= 0) {
    for (CInstance* i : room->Family(obj)) f(*i);
  }
}

void AddInstances(CGrid& g, CInstanceBase* self, CInstanceBase* other, int32_t obj, bool prec) {
  if (g.Empty()) return;
  ForGridTargets(self, other, obj, [&](CInstance& inst) {
    const RCellRange r = g.RangeOf(inst.bbox_left, inst.bbox_top, inst.bbox_right, inst.bbox_bottom);
    if (!prec) {
      g.SetRange(r, kCellForbidden);
      return;
    }
    // Precise mode tests each cell of the range as a rectangle whose right and bottom edges are
    // inclusive, hence the -1. Cells already forbidden are skipped, which saves their collision
    // test.
    for (int32_t c = r.first_column; c <= r.last_column; ++c)
      for (int32_t w = r.first_row; w <= r.last_row; ++w) {
        if (g.Cell(c, w) == kCellForbidden) continue;
        const double x1 = double(g.left) + double(c) * g.cell_width;
        const double y1 = double(g.top) + double(w) * g.cell_height;
        if (InstanceMeetsRectangle(inst, x1, y1, x1 + g.cell_width - 1, y1 + g.cell_height - 1, true))
          g.SetCell(c, w, kCellForbidden);
      }
  });
}

void DrawGrid(const CGrid& g) {
  static const int32_t kForbidden[4] = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF};
  static const int32_t kFree[4] = {0x008000, 0x008000, 0x008000, 0x008000};
  for (int32_t c = 0; c < g.hcells; ++c)
    for (int32_t r = 0; r < g.vcells; ++r) {
      const double x = double(g.left) + double(c) * g.cell_width;
      const double y = double(g.top) + double(r) * g.cell_height;
      DrawRectangle(x, y, x + g.cell_width, y + g.cell_height,
                    g.Cell(c, r) == kCellForbidden ? kForbidden : kFree, false);
    }
}

#define FN(name) [](CInstanceBase* self, CInstanceBase* other, int32_t argc, RValue& r, RValue* a)
#define UNUSED (void)self; (void)other; (void)argc; (void)r; (void)a

}  // namespace

PotentialSettings& GetPotentialSettings() { return g_settings; }

bool MotionPlaceFree(CInstance& inst, double x, double y, int32_t obj, bool check_all) {
  // -3 means any instance, and check_all chooses PlaceEmpty over PlaceFree. For any other obj the
  // place is free when InstancePlace finds no instance of it there.
  if (obj == -3) return check_all ? PlaceEmpty(inst, x, y) : PlaceFree(inst, x, y);
  return InstancePlace(inst, x, y, obj) == nullptr;
}

bool LinearStep(CInstance& inst, double xgoal, double ygoal, double stepsize, int32_t obj,
                bool check_all) {
  const double x = inst.x, y = inst.y;
  if (x == xgoal && y == ygoal) return true;
  const double d = std::sqrt((xgoal - x) * (xgoal - x) + (ygoal - y) * (ygoal - y));
  // Example: from (0,0) to (10,0) with step 4, d is 10 and the candidate is (4,0); with step 12
  // the candidate is the goal itself.
  const bool reached = d <= stepsize;
  const double cx = reached ? xgoal : x + (xgoal - x) * stepsize / d;
  const double cy = reached ? ygoal : y + (ygoal - y) * stepsize / d;
  if (MotionPlaceFree(inst, cx, cy, obj, check_all)) {
    inst.SetDirection(PointDirection(x, y, cx, cy));
    inst.SetPosition(cx, cy);
  }
  // Reports reaching whenever the goal was within one step, whether or not that move was free. A
  // blocked step leaves position and direction unchanged.
  return reached;
}

bool PotentialStep(CInstance& inst, double xgoal, double ygoal, double stepsize, int32_t obj,
                   bool check_all) {
  const double x = inst.x, y = inst.y;
  if (x == xgoal && y == ygoal) return true;
  const double d = std::sqrt((xgoal - x) * (xgoal - x) + (ygoal - y) * (ygoal - y));
  if (d <= stepsize) {
    if (MotionPlaceFree(inst, xgoal, ygoal, obj, check_all)) {
      inst.SetDirection(PointDirection(x, y, xgoal, ygoal));
      inst.SetPosition(xgoal, ygoal);
    }
    return true;
  }
  const PotentialSettings& s = g_settings;
  auto attempt = [&](double a) {
    // Directions turning further than max_rotation from the current direction are refused before
    // any collision test.
    if (AngleDifference(a, inst.direction) > s.max_rotation) return false;
    const double c = std::cos(a * kDegToRad), sn = std::sin(a * kDegToRad);
    // A point `ahead` times farther along the direction must be free too, so the instance turns
    // before meeting an obstacle; y is subtracted because it grows downwards.
    if (!MotionPlaceFree(inst, x + c * stepsize * s.ahead, y - sn * stepsize * s.ahead, obj, check_all))
      return false;
    const double nx = x + c * stepsize, ny = y - sn * stepsize;
    if (!MotionPlaceFree(inst, nx, ny, obj, check_all)) return false;
    inst.SetDirection(a);
    inst.SetPosition(nx, ny);
    return true;
  };
  // Candidates alternate around the goal direction g. With rotation_step 10 the order is g, g,
  // g-10, g+10, g-20 and so on below 180. A successful move still returns false, because the goal
  // is not reached yet.
  const double g = PointDirection(x, y, xgoal, ygoal);
  // The rotation step is at least 1 (the settings see to it), so this ends; a NaN step
  // ends it at once.
  for (double rot = 0; rot < 180; rot += s.rotation_step)
    if (attempt(g - rot) || attempt(g + rot)) return false;
  // When every direction failed, on_spot turns the instance by max_rotation so later steps try
  // other directions.
  if (s.on_spot) inst.SetDirection(inst.direction + s.max_rotation);
  return false;
}

bool LinearPath(CInstance& inst, CPath& path, double xgoal, double ygoal, double stepsize,
                int32_t obj, bool check_all) {
  if (!(stepsize > 0)) return false;
  // The simulation moves the instance itself, so its start position and direction are put back
  // before returning.
  const double x0 = inst.x, y0 = inst.y, dir0 = inst.direction;
  g_points.clear();
  AddPoint(x0, y0);
  bool success = false;
  for (int32_t n = 0; n < kMaxPathSteps; ++n) {
    const double px = inst.x, py = inst.y;
    if (LinearStep(inst, xgoal, ygoal, stepsize, obj, check_all)) {
      success = true;
      break;
    }
    // A step that did not move means the way is blocked; stepping again would repeat it, so the
    // path ends as a failure.
    if (inst.x == px && inst.y == py) break;
    AddPoint(inst.x, inst.y);
  }
  if (success) AddPoint(xgoal, ygoal);
  inst.SetPosition(x0, y0);
  inst.SetDirection(dir0);
  WritePath(path);
  return success;
}

bool PotentialPath(CInstance& inst, CPath& path, double xgoal, double ygoal, double stepsize,
                   double factor, int32_t obj, bool check_all) {
  // A factor below 1 is refused outright; the length limit below is the straight distance times
  // factor.
  if (factor < 1 || !(stepsize > 0)) return false;
  const double x0 = inst.x, y0 = inst.y, dir0 = inst.direction;
  // Example: a goal 100 pixels away with factor 2 gives a limit of 200, and the path fails once
  // its walked length exceeds that.
  const double limit =
      std::sqrt((xgoal - x0) * (xgoal - x0) + (ygoal - y0) * (ygoal - y0)) * factor;
  // An instance that cannot move never lengthens the path. Standing still, it can only
  // turn on the spot by the maximum rotation; once it has turned a full circle every
  // direction it could take has been tried, so later steps cannot differ.
  const double rot = g_settings.max_rotation;
  const int32_t max_still =
      !g_settings.on_spot ? 1 : rot >= 1 && rot <= 360 ? int32_t(std::ceil(360 / rot)) + 1 : 361;
  g_points.clear();
  AddPoint(x0, y0);
  double length = 0;
  bool success = false;
  int32_t still = 0;
  for (int32_t n = 0; n < kMaxPathSteps; ++n) {
    const double px = inst.x, py = inst.y;
    if (PotentialStep(inst, xgoal, ygoal, stepsize, obj, check_all)) {
      success = true;
      break;
    }
    const double dx = inst.x - px, dy = inst.y - py;
    length += std::sqrt(dx * dx + dy * dy);
    AddPoint(inst.x, inst.y);
    if (length > limit) break;
    still = (dx == 0 && dy == 0) ? still + 1 : 0;
    if (still >= max_still) break;
  }
  if (success) AddPoint(xgoal, ygoal);
  inst.SetPosition(x0, y0);
  inst.SetDirection(dir0);
  WritePath(path);
  return success;
}

CGrid* FindGrid(int64_t id) {
  // Negative ids, ids past the end and destroyed slots all give null, so the grid functions taking
  // an id ignore them.
  return id >= 0 && uint64_t(id) < g_grids.size() ? g_grids[size_t(id)].get() : nullptr;
}

void ClearGrids() { g_grids.clear(); }

KV_REGISTRATION void RegisterMotionPlanningFunctions() {
  static bool done = false;
  if (done) return;
  done = true;

  AddFunction("mp_linear_step", FN() {
    UNUSED;
    // Without a calling instance the result is left untouched. The plain variants pass -3 with the
    // last argument as check_all; the _object variants pass the object argument and false.
    if (self)
      r.SetReal(LinearStep(*Inst(self), a[0].Real(), a[1].Real(), a[2].Real(), -3, Flag(a[3])));
  }, 4);
  AddFunction("mp_potential_step", FN() {
    UNUSED;
    if (self)
      r.SetReal(PotentialStep(*Inst(self), a[0].Real(), a[1].Real(), a[2].Real(), -3, Flag(a[3])));
  }, 4);
  AddFunction("mp_linear_step_object", FN() {
    UNUSED;
    if (self)
      r.SetReal(LinearStep(*Inst(self), a[0].Real(), a[1].Real(), a[2].Real(), Int32(a[3]), false));
  }, 4);
  AddFunction("mp_potential_step_object", FN() {
    UNUSED;
    if (self)
      r.SetReal(PotentialStep(*Inst(self), a[0].Real(), a[1].Real(), a[2].Real(), Int32(a[3]), false));
  }, 4);
  AddFunction("mp_potential_settings", FN() {
    UNUSED;
    // Each setting below 1 is raised to 1, so the rotation loop in PotentialStep advances.
    auto atLeastOne = [](double v) { return v < 1 ? 1.0 : v; };
    g_settings.max_rotation = atLeastOne(a[0].Real());
    g_settings.rotation_step = atLeastOne(a[1].Real());
    g_settings.ahead = atLeastOne(a[2].Real());
    g_settings.on_spot = Flag(a[3]);
  }, 4);
  AddFunction("mp_linear_path", FN() {
    UNUSED;
    CPath* p = PathArgument(a[0]);
    if (p && self)
      r.SetReal(LinearPath(*Inst(self), *p, a[1].Real(), a[2].Real(), a[3].Real(), -3, Flag(a[4])));
  }, 5);
  AddFunction("mp_linear_path_object", FN() {
    UNUSED;
    CPath* p = PathArgument(a[0]);
    if (p && self)
      r.SetReal(LinearPath(*Inst(self), *p, a[1].Real(), a[2].Real(), a[3].Real(), Int32(a[4]), false));
  }, 5);
  AddFunction("mp_potential_path", FN() {
    UNUSED;
    CPath* p = PathArgument(a[0]);
    if (p && self)
      r.SetReal(PotentialPath(*Inst(self), *p, a[1].Real(), a[2].Real(), a[3].Real(), a[4].Real(),
                              -3, Flag(a[5])));
  }, 6);
  AddFunction("mp_potential_path_object", FN() {
    UNUSED;
    CPath* p = PathArgument(a[0]);
    if (p && self)
      r.SetReal(PotentialPath(*Inst(self), *p, a[1].Real(), a[2].Real(), a[3].Real(), a[4].Real(),
                              Int32(a[5]), false));
  }, 6);

  AddFunction("mp_grid_create", FN() {
    UNUSED;
    auto g = std::make_unique<CGrid>(Int32(a[0]), Int32(a[1]), Int32(a[2]), Int32(a[3]),
                                     Int32(a[4]), Int32(a[5]));
    // The lowest free slot is reused: with grids 0, 1 and 2 and grid 1 destroyed, the next grid
    // gets id 1.
    size_t id = 0;
    while (id < g_grids.size() && g_grids[id]) ++id;
    if (id == g_grids.size()) g_grids.push_back(std::move(g));
    else g_grids[id] = std::move(g);
    r.SetReal(double(id));
  }, 6);
  AddFunction("mp_grid_destroy", FN() {
    UNUSED;
    if (FindGrid(Whole(a[0]))) g_grids[size_t(Whole(a[0]))].reset();
  }, 1);
  AddFunction("mp_grid_clear_all", FN() {
    UNUSED;
    if (CGrid* g = FindGrid(Whole(a[0]))) g->ClearAll();
  }, 1);
  AddFunction("mp_grid_clear_cell", FN() {
    UNUSED;
    if (CGrid* g = FindGrid(Whole(a[0]))) g->SetCell(Whole(a[1]), Whole(a[2]), kCellFree);
  }, 3);
  AddFunction("mp_grid_add_cell", FN() {
    UNUSED;
    if (CGrid* g = FindGrid(Whole(a[0]))) g->SetCell(Whole(a[1]), Whole(a[2]), kCellForbidden);
  }, 3);
  AddFunction("mp_grid_clear_rectangle", FN() {
    UNUSED;
    if (CGrid* g = FindGrid(Whole(a[0])))
      g->SetRange(g->RangeOf(Whole(a[1]), Whole(a[2]), Whole(a[3]), Whole(a[4])), kCellFree);
  }, 5);
  AddFunction("mp_grid_add_rectangle", FN() {
    UNUSED;
    if (CGrid* g = FindGrid(Whole(a[0])))
      g->SetRange(g->RangeOf(Whole(a[1]), Whole(a[2]), Whole(a[3]), Whole(a[4])), kCellForbidden);
  }, 5);
  AddFunction("mp_grid_add_instances", FN() {
    UNUSED;
    if (CGrid* g = FindGrid(Whole(a[0]))) AddInstances(*g, self, other, Int32(a[1]), Flag(a[2]));
  }, 3);
  AddFunction("mp_grid_path", FN() {
    UNUSED;
    CGrid* g = FindGrid(Whole(a[0]));
    if (!g) return;
    CPath* p = PathArgument(a[1]);
    if (!p) return;
    // FindPath appends to the list, so it is emptied first. On failure the path is not touched and
    // the result stays as it was.
    g_points.clear();
    if (g->FindPath(Whole(a[2]), Whole(a[3]), Whole(a[4]), Whole(a[5]), Flag(a[6]), g_points)) {
      WritePath(*p);
      r.SetReal(1);
    }
  }, 7);
  AddFunction("mp_grid_draw", FN() {
    UNUSED;
    if (CGrid* g = FindGrid(Whole(a[0]))) DrawGrid(*g);
  }, 1);
}

}  // namespace kv
