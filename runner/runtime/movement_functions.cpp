/*
 * Movement, placement and distance script functions that work on the calling instance and the
 * running room. Every position change goes through SetPosition and every motion change through the
 * speed and direction setters, so the bounding box and the other form of motion follow. Free
 * chooses the collision test: PlaceEmpty when all instances count, PlaceFree otherwise, matching
 * the _all and _solid function names. The region and point functions walk the room's active or
 * inactive lists and, for activation, end with one ApplyActivation call.
 */
#include "runtime/movement_functions.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <thread>

#include "base/random.h"
#include "platform/event_pump.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "runtime/collision.h"
#include "runtime/events.h"
#include "runtime/instance.h"
#include "runtime/instance_functions.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

// Turns degrees into radians for the cos and sin calls.
constexpr double kDegToRad = std::numbers::pi / 180.0;
// What distance_to_object gives for nothing to compare with.
constexpr double kFarAway = 1000000;

using arg::Flag;
using arg::Int32;
using arg::Whole;
CInstance* Inst(CInstanceBase* b) { return static_cast<CInstance*>(b); }

bool Free(CInstance& inst, double x, double y, bool all) {
  return all ? PlaceEmpty(inst, x, y) : PlaceFree(inst, x, y);
}

// Whether the instance is placed by its bounding box (it has a sprite or a mask) rather
// than by its position.
bool HasMaskSprite(const CInstance& inst) {
  const GameData* g = CInstance::Game();
  return g && (g->sprites.Exists(inst.sprite_index) || g->sprites.Exists(inst.mask_index));
}

// A random whole number from 0 to n - 1 from the game's generator (0 when n < 1).
int64_t RandomBelow(int64_t n) {
  if (n < 1) return 0;
  // Counts above UINT32_MAX are clamped to it.
  return Random().NextInt(n > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(n));
}

// Gap between two boxes per axis, 0 where they overlap; a.right 10 and b.left 15 give dx = 5,
// a.bottom 0 and b.top 3 give dy = 3, so the result is sqrt(34), about 5.83. The sign of the
// second branches does not matter once squared.
double BoxDistance(const CInstance& a, const CInstance& b) {
  double dx = 0, dy = 0;
  if (a.bbox_right < b.bbox_left) dx = double(b.bbox_left) - a.bbox_right;
  else if (b.bbox_right < a.bbox_left) dx = double(b.bbox_right) - a.bbox_left;
  if (a.bbox_bottom < b.bbox_top) dy = double(b.bbox_top) - a.bbox_bottom;
  else if (b.bbox_bottom < a.bbox_top) dy = double(b.bbox_bottom) - a.bbox_top;
  return std::sqrt(dx * dx + dy * dy);
}

double DistanceToObject(CInstance& self, CInstanceBase* other, int32_t obj) {
  double best = kFarAway;
  auto consider = [&](const CInstance* o) {
    // The instance never measures against itself, and destroyed instances are skipped.
    if (!o || o == &self || o->destroyed) return;
    const double d = BoxDistance(self, *o);
    if (d < best) best = d;
  };
  RunningRoom* room = Runtime().room;
  if (obj == kScopeOther) {
    consider(Inst(other));
  } else if (!room) {
  } else if (obj == kScopeAll) {
    for (auto& i : room->active) consider(i.get());
  } else if (obj >= kFirstInstanceId) {
    for (auto& i : room->active)
      if (i->id == obj) {
        consider(i.get());
        // Only the first instance with the id is measured.
        break;
      }
  } else if (obj >= 0) {
    for (CInstance* i : room->Family(obj)) consider(i);
  }
  return best;
}

// The nearest (or furthest) instance's position; ties keep the first one found.
int32_t NearestOrFurthest(double x, double y, int32_t obj, bool furthest) {
  RunningRoom* room = Runtime().room;
  // Only kScopeAll and object indices are searched; instance ids and other scopes give
  // kScopeNoone.
  if (!room || (obj < 0 && obj != kScopeAll) || obj >= kFirstInstanceId) return kScopeNoone;
  int32_t found = kScopeNoone;
  // For furthest, -1 lets any instance win, since d is never negative. For nearest, an instance is
  // found only if its squared distance is below 1e10, that is within 100000 pixels.
  double best = furthest ? -1 : 1e10;
  auto consider = [&](const CInstance* i) {
    if (i->destroyed) return;
    // Squared distances order the same as distances, so no square root is taken.
    const double d = (i->x - x) * (i->x - x) + (i->y - y) * (i->y - y);
    // Strict comparison keeps the first instance on a tie.
    if (furthest ? d > best : d < best) {
      best = d;
      found = i->id;
    }
  };
  if (obj == kScopeAll) {
    for (auto& i : room->active) consider(i.get());
  } else {
    for (CInstance* i : room->Family(obj)) consider(i);
  }
  return found;
}

// Whether the instance lies wholly outside the region (by its box when it has one, else
// by its position).
bool OutsideRegion(const CInstance& i, double left, double top, double width, double height) {
  // Box edges count as inside, so a box that only touches the region is not outside.
  if (HasMaskSprite(i))
    return i.bbox_right < left || left + width < i.bbox_left || i.bbox_bottom < top ||
           top + height < i.bbox_top;
  return i.x < left || i.x > left + width || i.y < top || i.y > top + height;
}

void Sleep(double ms) {
  // Milliseconds become whole microseconds, and zero or negative waits return at once.
  const int64_t us = RoundHalfEven(ms * 1000);
  if (us <= 0) return;
  if (Runtime().options.headless) {
    std::this_thread::sleep_for(std::chrono::microseconds(us));
    return;
  }
  // The window keeps handling its events while the game waits.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::microseconds(us);
  for (;;) {
    // A failed pump clears the running flag, but the wait still lasts until end.
    if (!platform::PumpWindowEvents()) Runtime().running = false;
    const Clock::time_point now = Clock::now();
    if (now >= end) return;
    // Sleeps in slices of at most 5 ms so window events keep being handled.
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(5)));
  }
}

#define FN(name) [](CInstanceBase* self, CInstanceBase* other, int32_t argc, RValue& r, RValue* a)
#define UNUSED (void)self; (void)other; (void)argc; (void)r; (void)a

}  // namespace

void MoveRandom(CInstance& inst, int64_t hsnap, int64_t vsnap) {
  RunningRoom* room = Runtime().room;
  if (!room) return;
  const double w = room->room.width, h = room->room.height;
  int64_t xl = 0, xh = int64_t(w), yl = 0, yh = int64_t(h);
  if (HasMaskSprite(inst)) {
    // The whole box stays in the room.
    xl = RoundHalfEven(inst.x - inst.bbox_left);
    xh = RoundHalfEven(w + inst.x - inst.bbox_right);
    yl = RoundHalfEven(inst.y - inst.bbox_top);
    yh = RoundHalfEven(h + inst.y - inst.bbox_bottom);
  }
  // Up to 100 random spots are tried against solids only; if none is free the instance stays where
  // it is. An empty range makes RandomBelow give 0, so the low bound is used.
  for (int tries = 0; tries < 100; ++tries) {
    double x = double(xl + RandomBelow(xh - xl));
    // The snap rounds down, so it can move the spot below the low bound.
    if (hsnap >= 1) x = std::floor(x / double(hsnap)) * double(hsnap);
    double y = double(yl + RandomBelow(yh - yl));
    if (vsnap >= 1) y = std::floor(y / double(vsnap)) * double(vsnap);
    if (PlaceFree(inst, x, y)) {
      inst.SetPosition(x, y);
      return;
    }
  }
}

void MoveSnap(CInstance& inst, int64_t hsnap, int64_t vsnap) {
  double x = inst.x, y = inst.y;
  // Rounds to the nearest multiple, half to even; x 37 with hsnap 16 gives 37 / 16 = 2.3125, so 2,
  // so 32. A snap of 0 or less leaves that axis alone.
  if (hsnap > 0) x = double(hsnap) * double(RoundHalfEven(x / double(hsnap)));
  if (vsnap > 0) y = double(vsnap) * double(RoundHalfEven(y / double(vsnap)));
  inst.SetPosition(x, y);
}

void MoveContact(CInstance& inst, double dir, double maxdist, bool all) {
  // A non-positive maxdist means 1000 steps; otherwise maxdist is rounded half to even, so 2.5
  // gives 2 steps.
  const int64_t n = maxdist > 0 ? RoundHalfEven(maxdist) : 1000;
  // One-pixel steps with y negated, since screen y grows downward while angles turn
  // counter-clockwise.
  const double sx = std::cos(dir * kDegToRad), sy = -std::sin(dir * kDegToRad);
  // An instance that already collides does not move at all.
  if (!Free(inst, inst.x, inst.y, all)) return;
  for (int64_t i = 0; i < n; ++i) {
    const double nx = inst.x + sx, ny = inst.y + sy;
    // Stops on the last free spot before the first collision.
    if (!Free(inst, nx, ny, all)) return;
    inst.SetPosition(nx, ny);
  }
}

void MoveOutside(CInstance& inst, double dir, double maxdist, bool all) {
  const int64_t n = maxdist > 0 ? RoundHalfEven(maxdist) : 1000;
  const double sx = std::cos(dir * kDegToRad), sy = -std::sin(dir * kDegToRad);
  // Nothing to do when already free.
  if (Free(inst, inst.x, inst.y, all)) return;
  for (int64_t i = 0; i < n; ++i) {
    inst.SetPosition(inst.x + sx, inst.y + sy);
    // Stops at the first free spot; after n steps without one the instance stays at the last step
    // taken.
    if (Free(inst, inst.x, inst.y, all)) return;
  }
}

void MoveBounce(CInstance& inst, bool adv, bool all) {
  bool needed = false;
  if (!Free(inst, inst.x, inst.y, all)) {
    // A colliding instance first goes back to its previous position.
    inst.SetPosition(inst.xprevious, inst.yprevious);
    needed = true;
  }
  if (adv) {
    const double x0 = inst.x, y0 = inst.y, sp = inst.speed;
    // The direction is rounded to a multiple of 10 degrees before probing.
    const double d0 = 10 * double(RoundHalfEven(inst.direction / 10));
    auto free_at = [&](double a) {
      return Free(inst, x0 + std::cos(a * kDegToRad) * sp, y0 - std::sin(a * kDegToRad) * sp, all);
    };
    double a = d0, b = d0;
    // Probes up to 35 angles on each side, 10 degrees apart, at a distance of speed; each blocked
    // probe marks that a bounce is needed.
    for (int i = 0; i < 35; ++i) {
      a -= 10;
      if (free_at(a)) break;
      needed = true;
    }
    for (int i = 0; i < 35; ++i) {
      b += 10;
      if (free_at(b)) break;
      needed = true;
    }
    // The new direction mirrors d0 about the middle of the two free angles. With d0 0, a stops at
    // -30 and b at 20, giving -30 + 20 + 180 = 170. When both first probes are free and the spot
    // was free, the direction is unchanged.
    if (needed) inst.SetDirection(a + b + 180 - d0);
    return;
  }
  const double x = inst.x, y = inst.y, hs = inst.hspeed, vs = inst.vspeed;
  const bool h = !Free(inst, x + hs, y, all);
  const bool v = !Free(inst, x, y + vs, all);
  const bool c = !Free(inst, x + hs, y + vs, all);
  // Both axes blocked, or only the diagonal move blocked (a corner), reverses both speeds;
  // otherwise only the blocked axis is reversed.
  if ((h && v) || (!h && !v && c)) {
    inst.SetHSpeed(-hs);
    inst.SetVSpeed(-vs);
  } else if (h) {
    inst.SetHSpeed(-hs);
  } else if (v) {
    inst.SetVSpeed(-vs);
  }
}

void MoveWrap(CInstance& inst, bool hor, bool vert, double margin) {
  RunningRoom* room = Runtime().room;
  if (!room) return;
  const double w = room->room.width, h = room->room.height;
  if (hor) {
    double x = inst.x;
    // Leaving one side puts the instance past the other side by the same amount; in a 640 wide
    // room with margin 0, x -5 becomes 635.
    if (x < -margin) x = w + x + 2 * margin;
    if (x > w + margin) x = x - w - 2 * margin;
    inst.SetPosition(x, inst.y);
  }
  if (vert) {
    double y = inst.y;
    if (y < -margin) y = h + y + 2 * margin;
    if (y > h + margin) y = y - h - 2 * margin;
    // Uses inst.x, which the horizontal wrap has already updated.
    inst.SetPosition(inst.x, y);
  }
}

KV_REGISTRATION void RegisterMovementFunctions() {
  // A second call returns at once, so nothing is registered twice.
  static bool done = false;
  if (done) return;
  done = true;

  AddFunction("move_random", FN() { UNUSED; if (self) MoveRandom(*Inst(self), Whole(a[0]), Whole(a[1])); }, 2);
  AddFunction("place_snapped", FN() {
    UNUSED;
    if (!self) return;
    const CInstance& i = *Inst(self);
    auto on = [](double v, int64_t snap) {
      // An axis passes when its snap is 0 or less, or when the coordinate is within 0.001 of a
      // multiple of it.
      return snap <= 0 || std::fabs(v - double(RoundHalfEven(v / double(snap))) * double(snap)) < 0.001;
    };
    r.SetReal(on(i.x, Whole(a[0])) && on(i.y, Whole(a[1])) ? 1 : 0);
  }, 2);
  AddFunction("move_snap", FN() { UNUSED; if (self) MoveSnap(*Inst(self), Whole(a[0]), Whole(a[1])); }, 2);
  AddFunction("move_towards_point", FN() {
    UNUSED;
    if (!self) return;
    CInstance& i = *Inst(self);
    // Setting hspeed and vspeed to the offset points the direction at the target, and SetSpeed
    // then scales the motion to the requested speed.
    i.SetHSpeed(a[0].Real() - i.x);
    i.SetVSpeed(a[1].Real() - i.y);
    i.SetSpeed(a[2].Real());
  }, 3);
  AddFunction("move_bounce_solid", FN() { UNUSED; if (self) MoveBounce(*Inst(self), Flag(a[0]), false); }, 1);
  AddFunction("move_bounce", FN() { UNUSED; if (self) MoveBounce(*Inst(self), Flag(a[0]), false); }, 1);
  AddFunction("move_bounce_all", FN() { UNUSED; if (self) MoveBounce(*Inst(self), Flag(a[0]), true); }, 1);
  AddFunction("move_contact", FN() {
    UNUSED;
    if (!self) return;
    CInstance& i = *Inst(self);
    // A free instance moves until it touches a solid, a colliding one until it is out; -1 gives
    // both 1000 steps.
    if (PlaceFree(i, i.x, i.y)) MoveContact(i, a[0].Real(), -1, false);
    else MoveOutside(i, a[0].Real(), -1, false);
  }, 1);
  AddFunction("move_contact_solid", FN() { UNUSED; if (self) MoveContact(*Inst(self), a[0].Real(), a[1].Real(), false); }, 2);
  AddFunction("move_contact_all", FN() { UNUSED; if (self) MoveContact(*Inst(self), a[0].Real(), a[1].Real(), true); }, 2);
  AddFunction("move_outside_solid", FN() { UNUSED; if (self) MoveOutside(*Inst(self), a[0].Real(), a[1].Real(), false); }, 2);
  AddFunction("move_outside_all", FN() { UNUSED; if (self) MoveOutside(*Inst(self), a[0].Real(), a[1].Real(), true); }, 2);
  AddFunction("move_wrap", FN() { UNUSED; if (self) MoveWrap(*Inst(self), Flag(a[0]), Flag(a[1]), a[2].Real()); }, 3);
  AddFunction("motion_set", FN() {
    UNUSED;
    if (!self) return;
    // Direction is set before speed.
    Inst(self)->SetDirection(a[0].Real());
    Inst(self)->SetSpeed(a[1].Real());
  }, 2);
  AddFunction("motion_add", FN() { UNUSED; if (self) Inst(self)->AddMotion(a[0].Real(), a[1].Real()); }, 2);
  AddFunction("distance_to_point", FN() {
    UNUSED;
    if (!self) return;
    const CInstance& i = *Inst(self);
    const double x = a[0].Real(), y = a[1].Real();
    // Distance from the point to the nearest edge of the box, 0 when the point is inside it.
    const double dx = x > i.bbox_right ? x - i.bbox_right : x < i.bbox_left ? x - i.bbox_left : 0;
    const double dy = y > i.bbox_bottom ? y - i.bbox_bottom : y < i.bbox_top ? y - i.bbox_top : 0;
    r.SetReal(std::sqrt(dx * dx + dy * dy));
  }, 2);
  AddFunction("distance_to_object", FN() {
    UNUSED;
    r.SetReal(self ? DistanceToObject(*Inst(self), other, Int32(a[0])) : kFarAway);
  }, 1);
  AddFunction("instance_nearest", FN() {
    UNUSED;
    r.SetReal(NearestOrFurthest(a[0].Real(), a[1].Real(), Int32(a[2]), false));
  }, 3);
  AddFunction("instance_furthest", FN() {
    UNUSED;
    r.SetReal(NearestOrFurthest(a[0].Real(), a[1].Real(), Int32(a[2]), true));
  }, 3);
  AddFunction("instance_sprite", FN() {
    UNUSED;
    const int32_t spr = Int32(a[0]);
    const GameData* g = CInstance::Game();
    if (!g || !g->sprites.Exists(spr)) {
      ReportRuntimeError("Setting instance to non-existing sprite: " + std::to_string(spr), false);
      return;
    }
    if (self) Inst(self)->SetSprite(spr);
  }, 1);
  AddFunction("position_destroy", FN() {
    UNUSED;
    RunningRoom* room = Runtime().room;
    if (!room) return;
    const double x = a[0].Real(), y = a[1].Real();
    // Instances created by destroy events are not visited; the list can also shrink.
    const size_t n = room->active.size();
    for (size_t i = 0; i < n && i < room->active.size(); ++i) {
      CInstance* inst = room->active[i].get();
      // Each instance meeting the point gets its destroy event, then the destroyed mark.
      if (InstanceMeetsPoint(*inst, x, y, true)) DestroyInstance(inst);
    }
  }, 2);
  AddFunction("position_change", FN() {
    UNUSED;
    const int32_t obj = Int32(a[2]);
    if (!Runtime().game || !Runtime().game->objects.Exists(obj)) {
      ReportRuntimeError("Asking to change into non-existing object: " + std::to_string(obj), false);
      return;
    }
    RunningRoom* room = Runtime().room;
    if (!room) return;
    const double x = a[0].Real(), y = a[1].Real();
    const bool perf = Flag(a[3]);
    // n is taken first, so instances appended to the active list by the changes are not visited.
    const size_t n = room->active.size();
    for (size_t i = 0; i < n && i < room->active.size(); ++i) {
      CInstance* inst = room->active[i].get();
      if (InstanceMeetsPoint(*inst, x, y, true)) ChangeInstance(inst, obj, perf);
    }
  }, 4);
  AddFunction("instance_deactivate_region", FN() {
    UNUSED;
    RunningRoom* room = Runtime().room;
    if (!room) return;
    const double l = a[0].Real(), t = a[1].Real(), w = a[2].Real(), h = a[3].Real();
    const bool inside = Flag(a[4]);
    for (auto& i : room->active)
      if (OutsideRegion(*i, l, t, w, h) != inside) i->deactivated = true;
    // With the last argument true the calling instance stays active.
    if (Flag(a[5]) && self) Inst(self)->deactivated = false;
    room->ApplyActivation();
  }, 6);
  AddFunction("instance_activate_region", FN() {
    UNUSED;
    RunningRoom* room = Runtime().room;
    if (!room) return;
    const double l = a[0].Real(), t = a[1].Real(), w = a[2].Real(), h = a[3].Real();
    const bool inside = Flag(a[4]);
    // The same region test over the inactive list; this function has no argument for keeping the
    // caller.
    for (auto& i : room->inactive)
      if (OutsideRegion(*i, l, t, w, h) != inside) i->deactivated = false;
    room->ApplyActivation();
  }, 5);
  AddFunction("sleep", FN() { UNUSED; Sleep(a[0].Real()); }, 1);
}

}  // namespace kv
