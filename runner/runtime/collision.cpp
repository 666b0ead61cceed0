/*
 * Tests instances against other instances and against points, rectangles, ellipses and lines, and
 * builds on those tests the placement and position queries, the per-step outside, boundary and
 * collision events, and the script functions that expose them. Each shape test first checks the
 * instance's inclusive integer bounding box and, when precise, passes the rounded shape to its
 * mask sprite. FirstTarget and AnyNear find candidates in the active list, in a family list or in
 * the room's spatial grid, and share one static scratch vector. Placement queries move self with
 * AtPlace and move it back afterwards. Step dispatch stops as soon as a room change is pending.
 */
#include "runtime/collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/sprite.h"
#include "runtime/events.h"
#include "runtime/instance.h"
#include "runtime/path_following.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {


// Clamps to ±2e9 before rounding; NaN fails the fabs test and is not above 0, so it gives
// -2000000000. For example 3e9 gives 2000000000 and 2.5 gives 2.
int32_t Round32(double v) {
  if (!(std::fabs(v) < 2e9)) return v > 0 ? 2000000000 : -2000000000;
  return int32_t(RoundHalfEven(v));
}
// The same clamp at ±4e18 for the 64-bit coordinates passed to the sprite tests.
int64_t Round64(double v) {
  if (!(std::fabs(v) < 4e18)) return v > 0 ? int64_t(4e18) : int64_t(-4e18);
  return RoundHalfEven(v);
}

// The sprite whose mask the instance collides with: its mask sprite or its own sprite,
// when that exists and has images.
const CSprite* MaskSprite(const CInstance& i) {
  const GameData* g = CInstance::Game();
  if (!g) return nullptr;
  // mask_index wins when it is 0 or more. The result is null with no game, no such sprite or a
  // sprite without images, and every precise test then fails.
  const CSprite* s = g->sprites.Get(i.mask_index >= 0 ? i.mask_index : i.sprite_index);
  return s && s->ImageCount() > 0 ? s : nullptr;
}

RBox BoxOf(const CInstance& i) { return {i.bbox_left, i.bbox_top, i.bbox_right, i.bbox_bottom}; }

RMaskPlacement PlacementOf(const CInstance& i) {
  // The position is rounded to whole pixels for the mask; scale and angle are passed unrounded.
  return {Round32(i.x), Round32(i.y), i.image_xscale, i.image_yscale, i.image_angle};
}

int64_t ImageOf(const CInstance& i) {
  // Floors the index, so 2.7 gives 2 and -0.5 gives -1; NaN or a huge value gives 0.
  const double f = std::floor(i.image_index);
  return std::fabs(f) < 9e18 ? int64_t(f) : 0;
}

// Whether the instance's box meets the ordered real rectangle.
bool BoxMeetsRectangle(const CInstance& i, double x1, double y1, double x2, double y2) {
  // Box edges are inclusive integers, so the box covers up to right + 1 exclusive: a box 10..19
  // meets x1 = 19.5 but not x1 = 20.
  return double(i.bbox_right) + 1 > x1 && double(i.bbox_left) <= x2 &&
         double(i.bbox_bottom) + 1 > y1 && double(i.bbox_top) <= y2;
}

bool IsDescendant(int32_t object, int32_t ancestor) {
  const GameData* g = CInstance::Game();
  if (!g) return false;
  // Walks up the parent chain and stops at an index that names no object. The guard allows at most
  // Count + 1 steps, so a cycle of parents ends the loop with false.
  for (size_t guard = 0; guard <= g->objects.Count() && g->objects.Exists(object); ++guard) {
    if (object == ancestor) return true;
    object = g->objects.items[size_t(object)]->parent_index;
  }
  return false;
}

bool Searchable(const CInstance& c) { return !c.destroyed && !c.deactivated; }

// Shared by FirstTarget and AnyNear; its contents hold only until the next search, so a test run
// inside a search must not start another one.
std::vector<CInstance*>& Scratch() {
  static std::vector<CInstance*> v;
  return v;
}

// The first instance named by obj (-3 every active instance, 0..99999 the family of an
// object, 100000 and more an id) for which test holds; the box (l, t, r, b) bounds where
// a hit can lie, so that large families are searched through the grid.
template <class Test>
CInstance* FirstTarget(int32_t obj, int64_t l, int64_t t, int64_t r, int64_t b,
                       const CInstance* skip, Test test) {
  RunningRoom* room = Runtime().room;
  if (!room) return nullptr;
  auto ok = [&](CInstance* c) { return c != skip && Searchable(*c) && test(*c); };
  // -3 scans every active instance in list order.
  if (obj == kScopeAll) {
    for (auto& p : room->active)
      if (ok(p.get())) return p.get();
    return nullptr;
  }
  // An id is looked up in the active list; an id that is absent, destroyed, deactivated or equal
  // to skip finds nothing.
  if (obj >= kFirstInstanceId) {
    for (auto& p : room->active)
      if (p->id == obj && ok(p.get())) return p.get();
    return nullptr;
  }
  // Any other negative value, such as self or other, finds nothing; position_meeting turns those
  // into ids before calling.
  if (obj < 0) return nullptr;
  const auto& family = room->Family(obj);
  // Families of up to 16 are scanned directly. Larger ones query the grid with the box, keep only
  // descendants of obj and sort by list_order, so the first hit follows list order.
  if (family.size() <= 16) {
    for (CInstance* c : family)
      if (ok(c)) return c;
    return nullptr;
  }
  std::vector<CInstance*>& cands = Scratch();
  cands.clear();
  // The box is int64 when it comes from ShapeQuery and is clamped into the grid's int32 range.
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -2000000000, 2000000000)); };
  room->Spatial().Query(clamp(l), clamp(t), clamp(r), clamp(b), cands);
  std::erase_if(cands, [&](CInstance* c) { return !IsDescendant(c->object_index, obj); });
  std::sort(cands.begin(), cands.end(),
            [](const CInstance* a, const CInstance* b) { return a->list_order < b->list_order; });
  for (CInstance* c : cands)
    if (ok(c)) return c;
  return nullptr;
}

// Whether any searchable instance that may meet the box passes test (order does not matter).
template <class Test>
bool AnyNear(const CInstance& self, Test test) {
  RunningRoom* room = Runtime().room;
  if (!room) return false;
  std::vector<CInstance*>& cands = Scratch();
  cands.clear();
  // Uses self's current box, which AtPlace has already moved; self is among the candidates but
  // fails InstancesCollide, which never matches an instance with itself.
  room->Spatial().Query(self.bbox_left, self.bbox_top, self.bbox_right, self.bbox_bottom, cands);
  for (CInstance* c : cands)
    if (Searchable(*c) && test(*c)) return true;
  return false;
}

// Moves self to (x, y) for the duration of f and back afterwards.
template <class F>
auto AtPlace(CInstance& self, double x, double y, F f) {
  // The old coordinates are saved first so that SetPosition can put self back after f, whatever f
  // returns.
  const double ox = self.x, oy = self.y;
  self.SetPosition(x, y);
  auto result = f();
  self.SetPosition(ox, oy);
  return result;
}

void MoveBack(CInstance& i) {
  i.SetPosition(i.xprevious, i.yprevious);
  // The path position is rewound together with x and y.
  i.SetPathPosition(i.path_positionprevious);
}

// One colliding pair of the step: solid handling around both collision events.
void CollidePair(CInstance& i, CInstance& j, int32_t a, int32_t b) {
  // When either instance is solid, both return to their previous positions before the events, so
  // the handlers see them there.
  if (i.solid || j.solid) {
    MoveBack(i);
    MoveBack(j);
  }
  // Each instance gets its own collision event with the other instance as other; a's handler runs
  // first.
  PerformEvent(&i, &j, a, kEvCollision, b);
  PerformEvent(&j, &i, b, kEvCollision, a);
  if (i.solid || j.solid) {
    // After the events, each instance advances one path step and one speed step from where it now
    // is; if the two still overlap precisely, both move back again.
    for (CInstance* k : {&i, &j}) {
      PathStep(*k);
      k->SetPosition(k->x + k->hspeed, k->y + k->vspeed);
    }
    if (InstancesCollide(i, j, true)) {
      MoveBack(i);
      MoveBack(j);
    }
  }
}

// Performs (kind, number) on every instance of the event's objects for which cond holds
// at the moment it is reached.
template <class Cond>
void DispatchIf(int32_t kind, int32_t number, Cond cond) {
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  // Runs over only the objects that have a handler for (kind, number).
  for (int32_t o : GameEventLists().Objects(kind, number)) {
    // Checked before each object, so a room change started by an event stops the rest of the
    // dispatch.
    if (rt.RoomChangePending()) return;
    const auto& list = room->Exact(o);
    // n is fixed when the list is reached, so instances added during dispatch are not visited, and
    // k < list.size() stops early if the list shrinks.
    const size_t n = list.size();
    for (size_t k = 0; k < n && k < list.size(); ++k) {
      CInstance* inst = list[k];
      // cond is checked when each instance is reached, so it sees moves made by earlier handlers.
      if (!inst->destroyed && cond(*inst)) PerformEvent(inst, inst, o, kind, number);
    }
  }
}

// collision_rectangle and its kin: the first instance of obj meeting the shape, self
// skipped with notme; the result is an id or noone.
template <class Test>
void ShapeQuery(RValue& r, CInstanceBase* self_base, double x1, double y1, double x2, double y2,
                const RValue& obj, const RValue& prec_v, const RValue& notme, Test test) {
  // prec and notme are not rounded: 0.5 counts as true and 0.49 as false.
  const bool prec = prec_v.Real() >= 0.5;
  const CInstance* skip = notme.Real() >= 0.5 ? static_cast<CInstance*>(self_base) : nullptr;
  // The search box is the shape's bounds widened by one pixel on each side: x1 = 10.2 and x2 = 3.7
  // give l = 2 and rr = 12. Values are clamped first so that the int64 conversion stays in range.
  const int64_t l = int64_t(std::floor(std::clamp(std::min(x1, x2), -4e18, 4e18))) - 1;
  const int64_t t = int64_t(std::floor(std::clamp(std::min(y1, y2), -4e18, 4e18))) - 1;
  const int64_t rr = int64_t(std::ceil(std::clamp(std::max(x1, x2), -4e18, 4e18))) + 1;
  const int64_t b = int64_t(std::ceil(std::clamp(std::max(y1, y2), -4e18, 4e18))) + 1;
  CInstance* c = FirstTarget(int32_t(RoundHalfEven(obj.Real())), l, t, rr, b, skip,
                             [&](CInstance& i) { return test(i, x1, y1, x2, y2, prec); });
  r.SetReal(c ? c->id : kScopeNoone);
}

}  // namespace

// ---- shape tests ----

bool InstancesCollide(const CInstance& a, const CInstance& b, bool precise) {
  // Destroyed instances never collide, and an instance never collides with itself.
  if (a.destroyed || b.destroyed || &a == &b) return false;
  // Compared in int64 so that right + 1 cannot overflow. Edges are inclusive: a at 0..9 and b at
  // 10..19 do not meet, but b at 9..19 does.
  if (!(int64_t(a.bbox_right) + 1 > b.bbox_left && int64_t(b.bbox_right) + 1 > a.bbox_left &&
        int64_t(a.bbox_bottom) + 1 > b.bbox_top && int64_t(b.bbox_bottom) + 1 > a.bbox_top))
    return false;
  if (!precise) return true;
  const CSprite* sa = MaskSprite(a);
  const CSprite* sb = MaskSprite(b);
  // Without a mask sprite on either side there is no precise hit, even when the boxes overlap.
  if (!sa || !sb) return false;
  return CSprite::CollisionSprites(*sa, ImageOf(a), BoxOf(a), PlacementOf(a), *sb, ImageOf(b),
                                   BoxOf(b), PlacementOf(b));
}

bool InstanceMeetsPoint(const CInstance& i, double x, double y, bool precise) {
  if (i.destroyed) return false;
  // The point is tested against the half-open box [left, right + 1) × [top, bottom + 1).
  if (!(double(i.bbox_left) <= x && x < double(i.bbox_right) + 1 && double(i.bbox_top) <= y &&
        y < double(i.bbox_bottom) + 1))
    return false;
  if (!precise) return true;
  const CSprite* s = MaskSprite(i);
  return s && s->CollisionPoint(ImageOf(i), PlacementOf(i), Round64(x), Round64(y));
}

bool InstanceMeetsRectangle(const CInstance& i, double x1, double y1, double x2, double y2,
                            bool precise) {
  if (i.destroyed) return false;
  // The corners are put in order so that swapped arguments describe the same rectangle.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (!BoxMeetsRectangle(i, x1, y1, x2, y2)) return false;
  if (!precise) return true;
  const CSprite* s = MaskSprite(i);
  return s && s->CollisionRectangle(ImageOf(i), BoxOf(i), PlacementOf(i), Round64(x1),
                                    Round64(y1), Round64(x2), Round64(y2));
}

bool InstanceMeetsEllipse(const CInstance& i, double x1, double y1, double x2, double y2,
                          bool precise) {
  if (i.destroyed) return false;
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  if (!BoxMeetsRectangle(i, x1, y1, x2, y2)) return false;
  const int64_t rx1 = Round64(x1), ry1 = Round64(y1), rx2 = Round64(x2), ry2 = Round64(y2);
  const CSprite* s = MaskSprite(i);
  // When the rounded corners share a row or a column, the shape has no inner area and is tested as
  // the rectangle its corners span.
  if (rx1 == rx2 || ry1 == ry2) {
    // A flat ellipse is its rectangle.
    if (!precise) return true;
    return s && s->CollisionRectangle(ImageOf(i), BoxOf(i), PlacementOf(i), rx1, ry1, rx2, ry2);
  }
  const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  const double rx = (x2 - x1) / 2, ry = (y2 - y1) / 2;
  const double l = i.bbox_left, t = i.bbox_top, r = i.bbox_right, b = i.bbox_bottom;
  auto inside = [&](double px, double py) {
    const double ex = (px - cx) / rx, ey = (py - cy) / ry;
    return ex * ex + ey * ey <= 1;
  };
  // The box meets the ellipse when the centre's column or row crosses the box, or when a box
  // corner lies inside it. Ellipse (0,0)-(10,10) against box 9..20: the centre 5,5 is in neither
  // span and corner (9,9) gives 0.8² + 0.8² = 1.28, so there is no hit.
  const bool meets = (l <= cx && cx <= r) || (t <= cy && cy <= b) || inside(l, t) ||
                     inside(r, t) || inside(l, b) || inside(r, b);
  if (!meets) return false;
  if (!precise) return true;
  return s && s->CollisionEllipse(ImageOf(i), BoxOf(i), PlacementOf(i), rx1, ry1, rx2, ry2);
}

bool InstanceMeetsLine(const CInstance& i, double x1, double y1, double x2, double y2,
                       bool precise) {
  if (i.destroyed) return false;
  if (!BoxMeetsRectangle(i, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                         std::max(y1, y2)))
    return false;
  const CSprite* s = MaskSprite(i);
  // A line that is horizontal or vertical after rounding is tested as the thin rectangle between
  // its ends.
  if (Round64(x1) == Round64(x2) || Round64(y1) == Round64(y2)) {
    if (!precise) return true;
    return s && s->CollisionRectangle(ImageOf(i), BoxOf(i), PlacementOf(i), Round64(x1),
                                      Round64(y1), Round64(x2), Round64(y2));
  }
  // The ends are ordered by x so that the interpolation runs left to right; y is swapped with x to
  // keep each point whole.
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Clipped to the box's columns, y interpolated.
  const double l = i.bbox_left, r = double(i.bbox_right) + 1;
  // Example: the line (0,0)-(10,10) against box columns 4..5 (r = 6) clips to (4,4)-(6,6); with a
  // box top of 7, both clipped y values lie above it and the test fails.
  const double cx1 = std::max(x1, l), cx2 = std::min(x2, r);
  const double cy1 = y1 + (cx1 - x1) * (y2 - y1) / (x2 - x1);
  const double cy2 = y1 + (cx2 - x1) * (y2 - y1) / (x2 - x1);
  const double t = i.bbox_top, b = double(i.bbox_bottom) + 1;
  // Rejects only when the clipped segment lies wholly above or wholly below the box.
  if ((cy1 < t && cy2 < t) || (cy1 >= b && cy2 >= b)) return false;
  if (!precise) return true;
  return s && s->CollisionLine(ImageOf(i), BoxOf(i), PlacementOf(i), Round64(cx1), Round64(cy1),
                               Round64(cx2), Round64(cy2));
}

// ---- placement queries ----

bool PlaceFree(CInstance& self, double x, double y) {
  // True when no solid instance overlaps self's mask with self placed at (x, y); self is moved
  // back afterwards.
  return AtPlace(self, x, y, [&] {
    return !AnyNear(self, [&](CInstance& c) { return c.solid && InstancesCollide(self, c, true); });
  });
}

// Like PlaceFree but any instance counts, whether solid or not.
bool PlaceEmpty(CInstance& self, double x, double y) {
  return AtPlace(self, x, y, [&] {
    return !AnyNear(self, [&](CInstance& c) { return InstancesCollide(self, c, true); });
  });
}

CInstance* InstancePlace(CInstance& self, double x, double y, int32_t obj) {
  return AtPlace(self, x, y, [&] {
    // Self needs no skip because InstancesCollide never matches an instance with itself; the
    // result is the first hit in list order.
    return FirstTarget(obj, self.bbox_left, self.bbox_top, self.bbox_right, self.bbox_bottom,
                       nullptr, [&](CInstance& c) { return InstancesCollide(self, c, true); });
  });
}

CInstance* InstancePosition(double x, double y, int32_t obj) {
  // The grid is queried at the pixel that holds the point, while the test uses the exact
  // coordinates.
  const int64_t px = int64_t(std::floor(std::clamp(x, -4e18, 4e18)));
  const int64_t py = int64_t(std::floor(std::clamp(y, -4e18, 4e18)));
  return FirstTarget(obj, px, py, px, py, nullptr,
                     [&](CInstance& c) { return InstanceMeetsPoint(c, x, y, true); });
}

// ---- the step ----

void PerformOutsideEvents() {
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  if (!room || !rt.game) return;
  const GameData& g = *rt.game;
  const int64_t w = room->room.width, h = room->room.height;
  // Instances with neither a sprite nor a mask are judged by their position instead of their box.
  auto has_box = [&](const CInstance& i) {
    return g.sprites.Exists(i.sprite_index) || g.sprites.Exists(i.mask_index);
  };
  DispatchIf(kEvOther, kOtherOutside, [&](const CInstance& i) {
    // Outside means the box lies wholly beyond the room: with width 640, bbox_left 640 is still
    // inside and 641 is outside.
    if (has_box(i)) return i.bbox_right < 0 || i.bbox_left > w || i.bbox_bottom < 0 || i.bbox_top > h;
    return i.x < 0 || i.x > double(w) || i.y < 0 || i.y > double(h);
  });
  if (rt.RoomChangePending()) return;
  DispatchIf(kEvOther, kOtherBoundary, [&](const CInstance& i) {
    // Boundary means any edge is past the room, for example bbox_right 641 with width 640.
    if (has_box(i)) return i.bbox_left < 0 || i.bbox_right > w || i.bbox_top < 0 || i.bbox_bottom > h;
    return i.x < 0 || i.x > double(w) || i.y < 0 || i.y > double(h);
  });
  if (!room->room.views_enabled) return;
  // At most 8 views are checked, and only visible ones, with a check for a pending room change
  // before each view.
  for (int32_t v = 0; v < 8 && size_t(v) < room->room.views.size(); ++v) {
    if (rt.RoomChangePending()) return;
    if (!room->room.views[size_t(v)].visible) continue;
    // The view is copied again for each instance, so changes that handlers make to the view apply
    // to the instances checked after them.
    auto area = [room, v] { return room->room.views[size_t(v)]; };
    DispatchIf(kEvOther, kOtherOutsideView0 + v, [&](const CInstance& i) {
      const CView c = area();
      const double vx = c.xview, vy = c.yview, vw = c.wview, vh = c.hview;
      if (has_box(i))
        return vx > i.bbox_right || vx + vw < i.bbox_left || vy > i.bbox_bottom || vy + vh < i.bbox_top;
      return vx > i.x || vx + vw < i.x || vy > i.y || vy + vh < i.y;
    });
    if (rt.RoomChangePending()) return;
    DispatchIf(kEvOther, kOtherBoundaryView0 + v, [&](const CInstance& i) {
      const CView c = area();
      const double vx = c.xview, vy = c.yview, vw = c.wview, vh = c.hview;
      if (has_box(i))
        return vx > i.bbox_left || vx + vw < i.bbox_right || vy > i.bbox_top || vy + vh < i.bbox_bottom;
      return vx > i.x || vx + vw < i.x || vy > i.y || vy + vh < i.y;
    });
  }
}

void PerformCollisionEvents() {
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  if (!room) return;
  // A local vector, not Scratch, because collision events run scripts that may call place_free and
  // other searches that reuse Scratch.
  std::vector<CInstance*> cands;
  // Runs over each pair of objects with a collision handler; instances of a are taken from a's
  // exact list.
  for (const EventLists::Pair& pair : GameEventLists().CollisionPairs()) {
    if (rt.RoomChangePending()) return;
    const int32_t a = pair.a, b = pair.b;
    const auto& la = room->Exact(a);
    const size_t na = la.size();
    for (size_t ia = 0; ia < na && ia < la.size(); ++ia) {
      CInstance* i = la[ia];
      if (i->destroyed) continue;
      // B's list is read again for each i, because earlier events may have added or removed
      // instances.
      const auto& lb = room->Exact(b);
      if (lb.empty()) break;
      // The partners are B's exact list as it stands now, from i on when both are the same
      // object; the grid finds the ones whose boxes may meet i's, in list order.
      const uint32_t first = a == b ? i->list_order : 0;
      // Partners whose list_order is above that of B's last member at this moment are left out.
      const uint32_t last = lb.back()->list_order;
      uint32_t done = 0;
      bool started = false;
      // Restarts the grid query after a change; started and done hold the last partner considered,
      // so a restart skips the partners already handled.
      for (;;) {
        SpatialIndex& grid = room->Spatial();
        cands.clear();
        grid.Query(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom, cands);
        std::erase_if(cands, [&](CInstance* c) {
          return c->object_index != b || c->deactivated || c->list_order < first ||
                 c->list_order > last || (started && c->list_order <= done);
        });
        std::sort(cands.begin(), cands.end(), [](const CInstance* x, const CInstance* y) {
          return x->list_order < y->list_order;
        });
        // A snapshot of the grid's change count, compared after each pair to detect moves or list
        // changes.
        const uint64_t changes = grid.ChangeCount();
        bool moved = false;
        for (CInstance* j : cands) {
          started = true;
          done = j->list_order;
          // deactivated is checked again because an earlier pair's events may have deactivated j.
          if (j->deactivated || !InstancesCollide(*i, *j, true)) continue;
          CollidePair(*i, *j, a, b);
          if (rt.RoomChangePending()) return;
          // Events or solid handling moved something, or changed the lists: the remaining
          // partners are found again from the boxes as they are now.
          if (!grid.Valid() || grid.ChangeCount() != changes) {
            moved = true;
            break;
          }
        }
        // Ends once every candidate has been handled without a change to the grid.
        if (!moved) break;
      }
    }
  }
}

// ---- functions of game code ----

KV_REGISTRATION void RegisterCollisionFunctions() {
// The number after each lambda goes to AddFunction with it and equals the count of a[] entries
// that lambda reads.
#define FN [](CInstanceBase* self_base, CInstanceBase* other_base, int32_t argc, RValue& r, RValue* a)
#define UNUSED (void)self_base; (void)other_base; (void)argc
  // 1 when the spot is free of solid instances, else 0.
  AddFunction("place_free", FN {
    UNUSED;
    r.SetReal(PlaceFree(*static_cast<CInstance*>(self_base), a[0].Real(), a[1].Real()) ? 1 : 0);
  }, 2);
  AddFunction("place_empty", FN {
    UNUSED;
    r.SetReal(PlaceEmpty(*static_cast<CInstance*>(self_base), a[0].Real(), a[1].Real()) ? 1 : 0);
  }, 2);
  AddFunction("place_meeting", FN {
    UNUSED;
    CInstance* c = InstancePlace(*static_cast<CInstance*>(self_base), a[0].Real(), a[1].Real(),
                                 int32_t(RoundHalfEven(a[2].Real())));
    r.SetReal(c ? 1 : 0);
  }, 3);
  AddFunction("instance_place", FN {
    UNUSED;
    CInstance* c = InstancePlace(*static_cast<CInstance*>(self_base), a[0].Real(), a[1].Real(),
                                 int32_t(RoundHalfEven(a[2].Real())));
    r.SetReal(c ? c->id : kScopeNoone);
  }, 3);
  AddFunction("instance_position", FN {
    UNUSED;
    CInstance* c = InstancePosition(a[0].Real(), a[1].Real(), int32_t(RoundHalfEven(a[2].Real())));
    r.SetReal(c ? c->id : kScopeNoone);
  }, 3);
  // Checks every active instance (-3) with a precise point test; 1 means nothing is there.
  AddFunction("position_empty", FN {
    UNUSED;
    r.SetReal(InstancePosition(a[0].Real(), a[1].Real(), -3) ? 0 : 1);
  }, 2);
  // FirstTarget finds nothing for negative scopes other than -3, so self and other are first
  // replaced by their ids; a missing base gives noone.
  AddFunction("position_meeting", FN {
    UNUSED;
    int32_t obj = int32_t(RoundHalfEven(a[2].Real()));
    // Here self and other stand for their own ids.
    if (obj == kScopeSelf) obj = self_base ? self_base->id : kScopeNoone;
    if (obj == kScopeOther) obj = other_base ? other_base->id : kScopeNoone;
    r.SetReal(InstancePosition(a[0].Real(), a[1].Real(), obj) ? 1 : 0);
  }, 3);

  // collision_*: the first instance of obj meeting the shape; self skipped with notme.
  AddFunction("collision_point", FN {
    UNUSED;
    const double x = a[0].Real(), y = a[1].Real();
    const bool prec = a[3].Real() >= 0.5;
    const CInstance* skip = a[4].Real() >= 0.5 ? static_cast<CInstance*>(self_base) : nullptr;
    const int64_t px = int64_t(std::floor(std::clamp(x, -4e18, 4e18)));
    const int64_t py = int64_t(std::floor(std::clamp(y, -4e18, 4e18)));
    CInstance* c = FirstTarget(int32_t(RoundHalfEven(a[2].Real())), px, py, px, py, skip,
                               [&](CInstance& i) { return InstanceMeetsPoint(i, x, y, prec); });
    r.SetReal(c ? c->id : kScopeNoone);
  }, 5);
  // Arguments are x1, y1, x2, y2, obj, prec and notme; the corners may come in any order.
  AddFunction("collision_rectangle", FN {
    UNUSED;
    ShapeQuery(r, self_base, a[0].Real(), a[1].Real(), a[2].Real(), a[3].Real(), a[4], a[5], a[6],
             InstanceMeetsRectangle);
  }, 7);
  AddFunction("collision_ellipse", FN {
    UNUSED;
    ShapeQuery(r, self_base, a[0].Real(), a[1].Real(), a[2].Real(), a[3].Real(), a[4], a[5], a[6],
             InstanceMeetsEllipse);
  }, 7);
  AddFunction("collision_line", FN {
    UNUSED;
    ShapeQuery(r, self_base, a[0].Real(), a[1].Real(), a[2].Real(), a[3].Real(), a[4], a[5], a[6],
             InstanceMeetsLine);
  }, 7);
  // Tested as the ellipse in the circle's bounding square: centre (100,50) with radius 8 gives
  // 92..108 × 42..58; a negative radius swaps the corners, which InstanceMeetsEllipse puts back in
  // order.
  AddFunction("collision_circle", FN {
    UNUSED;
    const double xc = a[0].Real(), yc = a[1].Real(), rad = a[2].Real();
    ShapeQuery(r, self_base, xc - rad, yc - rad, xc + rad, yc + rad, a[3], a[4], a[5],
             InstanceMeetsEllipse);
  }, 6);
#undef FN
#undef UNUSED
}

}  // namespace kv
