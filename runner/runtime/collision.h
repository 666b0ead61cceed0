// Collisions: when an instance meets another instance, a point, a rectangle, an ellipse or a
// line; the placement queries of game code; the collision events of the step with solid
// handling; and the outside and boundary events of the room and the views.
#pragma once

#include <cstdint>

namespace kv {

class CInstance;

// Shape tests. Each is false for an instance marked destroyed; with precise false the
// bounding box alone decides, otherwise the mask decides within the box.
bool InstancesCollide(const CInstance& a, const CInstance& b, bool precise);
bool InstanceMeetsPoint(const CInstance& i, double x, double y, bool precise);
bool InstanceMeetsRectangle(const CInstance& i, double x1, double y1, double x2, double y2,
                            bool precise);
bool InstanceMeetsEllipse(const CInstance& i, double x1, double y1, double x2, double y2,
                          bool precise);
bool InstanceMeetsLine(const CInstance& i, double x1, double y1, double x2, double y2,
                       bool precise);

// Placement queries: self is moved to (x, y) for the test and moved back.
// No active solid instance collides with self at (x, y).
bool PlaceFree(CInstance& self, double x, double y);
// No active instance at all collides with self at (x, y).
bool PlaceEmpty(CInstance& self, double x, double y);
// The first instance named by obj (-3 all, an object's family, an id) that collides with
// self at (x, y); null when none.
CInstance* InstancePlace(CInstance& self, double x, double y, int32_t obj);
// The first instance named by obj whose mask contains the point; null when none.
CInstance* InstancePosition(double x, double y, int32_t obj);

// The step's events: outside and boundary events, then collision events.
void PerformOutsideEvents();
void PerformCollisionEvents();

// place_free, collision_point, instance_place, ... in the function table.
void RegisterCollisionFunctions();

}  // namespace kv
