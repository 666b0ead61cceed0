/*
 * Moves instances along path resources and exposes those resources to game code. StartPath stores
 * the path, speed, scale, orientation, end action and reference point on the instance. PathStep is
 * called once per step by its caller. It advances path_position, a fraction from 0 at the path's
 * start to 1 at its end, and applies the end action on overshoot. It then maps the point through
 * orientation, scale and path_xstart/path_ystart into the new position. The rest registers script
 * functions that start or end a path and that read, create, copy and edit paths in the game's path
 * table.
 */
#include "runtime/path_following.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "resources/game_data.h"
#include "resources/path.h"
#include "runtime/instance.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

const CPath* FollowedPath(int32_t index) {
  const GameData* g = CInstance::Game();
  return g ? g->paths.Get(index) : nullptr;
}

}  // namespace

void StartPath(CInstance& inst, int32_t path, bool relative, double speed, double scale,
               double orientation, int32_t end_action) {
  // The index is stored before the checks so that a negative path (path_end) clears it; each
  // failure below resets it to -1.
  inst.path_index = path;
  if (path < 0) return;
  const CPath* p = FollowedPath(path);
  if (!p || !(p->length > 0)) {
    inst.path_index = -1;
    return;
  }
  inst.path_speed = speed;
  // A negative speed starts at fraction 1 and runs back toward 0.
  inst.path_position = speed >= 0 ? 0 : 1;
  inst.path_positionprevious = inst.path_position;
  inst.path_scale = scale;
  if (scale < 0) {
    inst.path_index = -1;
    return;
  }
  inst.path_orientation = orientation;
  inst.path_endaction = end_action;
  if (!relative) {
    // Absolute start: the instance jumps to the point at its starting fraction, and the path's
    // first point becomes the reference, so points land at their own room coordinates.
    const RPathPoint start = p->PointAt(inst.path_position);
    inst.SetPosition(start.x, start.y);
    const RPathPoint origin = p->PointAt(0);
    inst.path_xstart = origin.x;
    inst.path_ystart = origin.y;
  } else {
    // Relative start: the path's first point is placed where the instance stands.
    inst.path_xstart = inst.x;
    inst.path_ystart = inst.y;
  }
}

bool PathStep(CInstance& inst) {
  if (inst.path_index < 0 || inst.path_speed == 0) return false;
  const CPath* p = FollowedPath(inst.path_index);
  if (!p || !(p->length > 0)) return false;
  const double scale = inst.path_scale;
  // A path scaled to nothing has no length to travel along; the instance stays where it
  // is rather than dividing by zero.
  if (scale == 0) return false;

  double pos = inst.path_position;
  // Speed is in pixels per step, times the point speed as a percentage, then divided by scale and
  // length to become a fraction. Example: speed 4, point speed 100, scale 1, length 200 gives 4 *
  // 100 / 100 / 1 / 200 = 0.02 per step, so 50 steps cover the path.
  pos += inst.path_speed * p->SpeedAt(pos) / (100 * scale) / p->length;

  // The orientation's cosine and sine turn path offsets into room offsets, both for the continue
  // offset and for the final point.
  const double c = std::cos(inst.path_orientation * kDegToRad);
  const double s = std::sin(inst.path_orientation * kDegToRad);
  bool ended = false;
  if (pos >= 1 || pos <= 0) {
    ended = true;
    // Which end was passed decides the direction of each correction; a position that
    // lands exactly on 0 has passed the start.
    const bool past_end = pos >= 1;
    switch (inst.path_endaction) {
      case kPathEndRestart:
        // Restart wraps by one whole path so the overshoot carries into the next lap. Example:
        // 1.03 becomes 0.03, and -0.02 becomes 0.98.
        pos += past_end ? -1 : 1;
        break;
      case kPathEndContinue: {
        // Continue shifts the reference point by the path's start-to-end offset, turned and scaled
        // the same way as the point below, so the next lap begins where this one ended.
        const RPathPoint a = p->PointAt(0), b = p->PointAt(1);
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double ex = (c * dx + s * dy) * scale, ey = (c * dy - s * dx) * scale;
        if (past_end) {
          inst.path_xstart += ex;
          inst.path_ystart += ey;
          pos -= 1;
        } else {
          inst.path_xstart -= ex;
          inst.path_ystart -= ey;
          pos += 1;
        }
        break;
      }
      case kPathEndReverse:
        if (past_end) {
          // Reverse mirrors the overshoot back into the path and flips the speed's sign. Example:
          // 1.03 becomes 0.97 with a negative speed.
          pos = 2 - pos;
          inst.path_speed = -std::fabs(inst.path_speed);
        } else {
          pos = std::fabs(pos);  // pos <= 0 here; no negative zero
          inst.path_speed = std::fabs(inst.path_speed);
        }
        break;
      default:
        // Stop clamps to the end that was passed and drops the path. The instance is still moved
        // onto that end point below in this same step.
        pos = past_end ? 1 : 0;
        inst.path_index = -1;
        break;
    }
  }
  inst.path_position = pos;

  const RPathPoint at = p->PointAt(pos), start = p->PointAt(0);
  const double qx = at.x - start.x, qy = at.y - start.y;
  // The offset from the path's first point is turned by the orientation, scaled, and added to the
  // reference point.
  const double nx = (c * qx + s * qy) * scale + inst.path_xstart;
  const double ny = (c * qy - s * qx) * scale + inst.path_ystart;
  // The step's movement goes through the motion fields so that the direction follows the
  // path; the speed is then taken away so that the motion pass does not move it again.
  inst.SetHSpeed(nx - inst.x);
  inst.SetVSpeed(ny - inst.y);
  inst.SetSpeed(0);
  inst.SetPosition(nx, ny);
  return ended;
}

// ---- script functions ----

namespace {

// Short names for the argument conversions the handlers use.
constexpr auto I = arg::Whole;
constexpr auto I32 = arg::Int32;
using arg::Flag;

// Null while no game is loaded; the helpers and handlers below check for it.
ResourceTable<CPath>* Paths() {
  GameData* g = Runtime().game;
  return g ? &g->paths : nullptr;
}

CPath* PathArg(const RValue& v) {
  ResourceTable<CPath>* t = Paths();
  return t ? t->Get(I(v)) : nullptr;
}

// Appends a slot holding `path`, named after its index; the new index.
int32_t AddPath(std::unique_ptr<CPath> path) {
  // The index is the count before the push, so the new slot is last. Example: with three slots the
  // new path gets index 3 and the name "__newpath3".
  ResourceTable<CPath>* t = Paths();
  if (!t) return -1;
  const size_t index = t->Count();
  t->items.push_back(std::move(path));
  t->names.push_back("__newpath" + std::to_string(index));
  return int32_t(index);
}

CInstance* Inst(CInstanceBase* b) { return static_cast<CInstance*>(b); }

// Every handler receives self, other, the argument count, the result and the argument array.
// UNUSED silences the parameters a handler ignores.
#define FN [](CInstanceBase* self, CInstanceBase* other, int32_t argc, RValue& r, RValue* a)
#define UNUSED (void)self; (void)other; (void)argc; (void)r; (void)a

// A getter of a path's property: -1 when the path does not exist.
#define PATH_GETTER(name, expr)                      \
  AddFunction(name, FN {                             \
    UNUSED;                                          \
    const CPath* p = PathArg(a[0]);                  \
    r.SetReal(p ? double(expr) : -1.0);              \
  }, 1)

// A control point's field: 0 (1 for the speed) for an index outside the points.
#define POINT_GETTER(name, field, outside)                                      \
  AddFunction(name, FN {                                                        \
    UNUSED;                                                                     \
    const CPath* p = PathArg(a[0]);                                             \
    if (!p) return r.SetReal(-1);                                               \
    const int64_t n = I(a[1]);                                                  \
    r.SetReal(n >= 0 && uint64_t(n) < p->points.size() ? p->points[n].field : outside); \
  }, 2)

// Position getters take a path fraction as their second argument and return -1 for a path that
// does not exist.
#define POSITION_GETTER(name, method)                          \
  AddFunction(name, FN {                                       \
    UNUSED;                                                    \
    const CPath* p = PathArg(a[0]);                            \
    r.SetReal(p ? p->method(a[1].Real()) : -1.0);              \
  }, 2)

// An edit of an existing path; nothing for a path that does not exist.
#define PATH_EDIT(name, argc_, stmt) \
  AddFunction(name, FN {             \
    UNUSED;                          \
    if (CPath* p = PathArg(a[0])) {  \
      stmt;                          \
    }                                \
  }, argc_)

// One handler is registered under both names. An index without a path gives "<undefined>".
void NameFunction(const char* name) {
  AddFunction(name, FN {
    UNUSED;
    const ResourceTable<CPath>* t = Paths();
    const int64_t i = I(a[0]);
    r.SetString(t && t->Exists(i) ? std::string_view(t->names[size_t(i)]) : "<undefined>");
  }, 1);
}

}  // namespace

KV_REGISTRATION void RegisterPathFunctions() {
  // A fourth argument below 0.5 makes the start relative. Scale stays 1 and orientation 0.
  AddFunction("path_start", FN {
    UNUSED;
    if (self)
      StartPath(*Inst(self), I32(a[0]), a[3].Real() < 0.5, a[1].Real(), 1, 0, I32(a[2]));
  }, 4);
  // Ending goes through StartPath with -1, which only sets the path index.
  AddFunction("path_end", FN {
    UNUSED;
    if (self) StartPath(*Inst(self), -1, false, 0, 1, 0, 0);
  }, 0);

  AddFunction("path_exists", FN {
    UNUSED;
    r.SetReal(PathArg(a[0]) ? 1 : 0);
  }, 1);
  NameFunction("path_get_name");
  NameFunction("path_name");
  PATH_GETTER("path_get_length", p->length);
  PATH_GETTER("path_get_kind", p->kind);
  PATH_GETTER("path_get_closed", p->closed ? 1 : 0);
  PATH_GETTER("path_get_precision", p->precision);
  PATH_GETTER("path_get_number", p->points.size());
  POINT_GETTER("path_get_point_x", x, 0.0);
  POINT_GETTER("path_get_point_y", y, 0.0);
  POINT_GETTER("path_get_point_speed", speed, 1.0);
  POSITION_GETTER("path_get_x", XAt);
  POSITION_GETTER("path_get_y", YAt);
  POSITION_GETTER("path_get_speed", SpeedAt);

  PATH_EDIT("path_set_kind", 2, p->SetKind(I32(a[1])));
  PATH_EDIT("path_set_closed", 2, p->SetClosed(Flag(a[1])));
  PATH_EDIT("path_set_precision", 2, p->SetPrecision(I32(a[1])));

  AddFunction("path_add", FN {
    UNUSED;
    r.SetReal(AddPath(std::make_unique<CPath>()));
  }, 0);
  AddFunction("path_duplicate", FN {
    UNUSED;
    const CPath* p = PathArg(a[0]);
    if (!p) return ReportRuntimeError("Trying to duplicate non-existing path.", false);
    r.SetReal(AddPath(std::make_unique<CPath>(*p)));
  }, 1);
  // The target only has to lie inside the table, so a deleted slot can be refilled here.
  AddFunction("path_assign", FN {
    UNUSED;
    ResourceTable<CPath>* t = Paths();
    const CPath* source = PathArg(a[1]);
    const int64_t target = I(a[0]);
    if (!t || !source || target < 0 || uint64_t(target) >= t->Count())
      return ReportRuntimeError("Error assigning a path.", false);
    // An empty slot first gets a fresh path to copy into.
    auto& slot = t->items[size_t(target)];
    if (!slot) slot = std::make_unique<CPath>();
    slot->Assign(*source);
  }, 2);
  AddFunction("path_append", FN {
    UNUSED;
    CPath* p = PathArg(a[0]);
    if (!p) return ReportRuntimeError("Appending to non-existing path.", false);
    const CPath* q = PathArg(a[1]);
    if (!q) return ReportRuntimeError("Appending a non-existing path.", false);
    p->Append(*q);
  }, 2);
  // The slot stays in the table, emptied and unnamed, so the indices of later paths do not shift.
  AddFunction("path_delete", FN {
    UNUSED;
    ResourceTable<CPath>* t = Paths();
    const int64_t i = I(a[0]);
    if (!t || !t->Exists(i)) return ReportRuntimeError("Trying to delete non-existing path.", false);
    t->items[size_t(i)].reset();
    t->names[size_t(i)].clear();
    r.SetReal(1);
  }, 1);

  // Point and shape edits go through CPath's own methods; only the path's existence is checked
  // here.
  PATH_EDIT("path_add_point", 4, p->AddPoint(a[1].Real(), a[2].Real(), a[3].Real()));
  PATH_EDIT("path_insert_point", 5, p->InsertPoint(I(a[1]), a[2].Real(), a[3].Real(), a[4].Real()));
  PATH_EDIT("path_change_point", 5, p->ChangePoint(I(a[1]), a[2].Real(), a[3].Real(), a[4].Real()));
  PATH_EDIT("path_delete_point", 2, p->DeletePoint(I(a[1])));
  PATH_EDIT("path_clear_points", 1, p->Clear());
  PATH_EDIT("path_reverse", 1, p->Reverse());
  PATH_EDIT("path_mirror", 1, p->Mirror());
  PATH_EDIT("path_flip", 1, p->Flip());
  PATH_EDIT("path_rotate", 2, p->Rotate(a[1].Real()));
  PATH_EDIT("path_scale", 3, p->Scale(a[1].Real(), a[2].Real()));
  PATH_EDIT("path_shift", 3, p->Shift(a[1].Real(), a[2].Real()));
}

}  // namespace kv
