// Script functions that move the calling instance (random places, snapping, contact and
// bounce against other instances, wrapping, motion), measure distances, find the nearest
// and furthest instance, act on the instances at a position and (de)activate regions.
// The operations are here for the actions as well.
#pragma once

#include <cstdint>

namespace kv {

class CInstance;

// "Free" below is place_free (solid instances only) unless `all` asks for place_empty.

// Up to 100 random tries for a free place in the room, snapped down to the snap sizes.
void MoveRandom(CInstance& inst, int64_t hsnap, int64_t vsnap);
// Rounds the position to multiples of the snap sizes (a snap of 0 or less leaves that axis).
void MoveSnap(CInstance& inst, int64_t hsnap, int64_t vsnap);
// Steps of one pixel in direction dir, at most maxdist (1000 when maxdist <= 0), while the
// next place is free; nothing when the current place is not free.
void MoveContact(CInstance& inst, double dir, double maxdist, bool all);
// Steps of one pixel until the place is free; nothing when it already is.
void MoveOutside(CInstance& inst, double dir, double maxdist, bool all);
// Bounces off solid (or all) instances; adv tries directions in steps of 10 degrees.
void MoveBounce(CInstance& inst, bool adv, bool all);
// Wraps the position around the room's edges.
void MoveWrap(CInstance& inst, bool hor, bool vert, double margin);

// Adds move_random, move_bounce_*, distance_to_*, instance_nearest, ... to the function table.
void RegisterMovementFunctions();

}  // namespace kv
