/*
 * Keeps an instance's derived values consistent with the values it is given. Changing the object,
 * sprite, mask, scale, angle or position recomputes the bounding box from the chosen sprite's box
 * and origin. Changing speed or direction recomputes hspeed and vspeed, and changing either of
 * those recomputes speed and direction. Most setters return early when the value is unchanged.
 * Once an instance has a nonzero grid generation, each box recomputation and each CopyFrom calls
 * the box_changed hook.
 */
#include "runtime/instance.h"

#include <algorithm>
#include <cmath>

#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/sprite.h"
#include "script/value.h"

namespace kv {
namespace {

// The game that every instance looks up objects and sprites in; while it is null, instances get no
// object and their box is kNoBox.
const GameData* g_game = nullptr;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Values this close to a whole number become it, so that 90 degrees gives an hspeed of
// exactly 0 rather than 1.2e-16.
double Snap(double v) {
  // Snap(2.99995) gives 3, but Snap(2.999) stays 2.999.
  double r = double(RoundHalfEven(v));
  return std::fabs(v - r) < 0.0001 ? r : v;
}

// Maps any angle into [0, 360): -90 gives 270 and 450 gives 90.
double Wrap360(double d) { return d - std::floor(d / 360.0) * 360.0; }

int32_t Round32(double v) { return int32_t(RoundHalfEven(v)); }

}  // namespace

void (*CInstance::box_changed)(CInstance&) = nullptr;

void CInstance::SetGame(const GameData* game) { g_game = game; }
const GameData* CInstance::Game() { return g_game; }

CInstance::CInstance(int32_t new_id, double nx, double ny, int32_t object_index_) {
  id = new_id;
  x = xstart = xprevious = nx;
  y = ystart = yprevious = ny;
  alarms.fill(-1);
  SetObject(object_index_);
  ComputeBoundingBox();
}

void CInstance::SetObject(int32_t index) {
  object_index = index;
  // An index with no object leaves object null, and the instance keeps its current sprite, depth
  // and flags.
  object = g_game ? g_game->objects.Get(index) : nullptr;
  if (object) {
    SetSprite(object->sprite_index);
    mask_index = object->mask_index;
    depth = double(object->depth);
    solid = object->solid;
    visible = object->visible;
    persistent = object->persistent;
  }
  ComputeBoundingBox();
}

int32_t CInstance::ImageCount() const {
  const CSprite* s = g_game ? g_game->sprites.Get(sprite_index) : nullptr;
  return s ? s->ImageCount() : 0;
}

void CInstance::SetSprite(int32_t sprite) {
  sprite_index = sprite;
  // Keeps the frame valid for the new sprite: with 4 images, an image_index of 4.5 floors to 4,
  // which is at least 4, so it resets to 0.
  if (std::floor(image_index) >= double(ImageCount())) image_index = 0;
  ComputeBoundingBox();
}

void CInstance::SetMask(int32_t mask) {
  mask_index = mask;
  ComputeBoundingBox();
}

void CInstance::SetXScale(double v) {
  if (v == image_xscale) return;
  image_xscale = v;
  ComputeBoundingBox();
}

void CInstance::SetYScale(double v) {
  if (v == image_yscale) return;
  image_yscale = v;
  ComputeBoundingBox();
}

void CInstance::SetAngle(double v) {
  if (v == image_angle) return;
  image_angle = v;
  ComputeBoundingBox();
}

void CInstance::SetPosition(double nx, double ny) {
  if (nx == x && ny == y) return;
  x = nx;
  y = ny;
  ComputeBoundingBox();
}

void CInstance::DeriveCartesian() {
  double r = direction * kDegToRad;
  hspeed = Snap(std::cos(r) * speed);
  vspeed = Snap(-std::sin(r) * speed);
}

void CInstance::DerivePolar() {
  // Y grows downward, so a positive vspeed points at 270 degrees; no motion at all gives direction
  // 0.
  if (hspeed == 0) {
    direction = vspeed > 0 ? 270 : vspeed < 0 ? 90 : 0;
  } else {
    double a = std::atan2(vspeed, hspeed) / kDegToRad;
    // With hspeed 1, vspeed -1 gives a = -45 and direction 45, while vspeed 1 gives a = 45 and
    // direction 315.
    direction = a > 0 ? 360 - a : -a;
  }
  // Snapping before wrapping turns 359.99999 into 360, and the wrap then makes it 0.
  direction = Wrap360(Snap(direction));
  speed = Snap(std::sqrt(hspeed * hspeed + vspeed * vspeed));
}

void CInstance::SetSpeed(double v) {
  if (v == speed) return;
  speed = v;
  DeriveCartesian();
}

void CInstance::SetDirection(double v) {
  if (v == direction) return;
  direction = Wrap360(v);
  DeriveCartesian();
}

void CInstance::SetHSpeed(double v) {
  if (v == hspeed) return;
  hspeed = v;
  DerivePolar();
}

void CInstance::SetVSpeed(double v) {
  if (v == vspeed) return;
  vspeed = v;
  DerivePolar();
}

// Starting at rest, AddMotion(90, 3) gives vspeed -3, then direction 90 and speed 3.
void CInstance::AddMotion(double dir, double length) {
  double r = dir * kDegToRad;
  hspeed += std::cos(r) * length;
  vspeed -= std::sin(r) * length;
  DerivePolar();
}

void CInstance::SetPathPosition(double v) { path_position = std::clamp(v, 0.0, 1.0); }
void CInstance::SetPathPositionPrevious(double v) {
  path_positionprevious = std::clamp(v, 0.0, 1.0);
}

void CInstance::ComputeBoundingBox() {
  ComputeBox();
  // Only instances with a nonzero grid generation notify the hook, so boxes computed during
  // construction before that point reach no one.
  if (grid.generation != 0 && box_changed) box_changed(*this);
}

void CInstance::ComputeBox() {
  const CSprite* s = nullptr;
  // A negative mask_index uses the sprite's own box; a missing sprite or one with no images yields
  // kNoBox.
  if (g_game) s = g_game->sprites.Get(mask_index >= 0 ? mask_index : sprite_index);
  if (!s || s->ImageCount() == 0) {
    bbox_left = bbox_top = bbox_right = bbox_bottom = kNoBox;
    return;
  }
  const RBox& b = s->bounding_box;
  const double ox = s->x_origin, oy = s->y_origin;
  if (image_angle == 0) {
    bbox_left = Round32(x + (b.left - ox) * image_xscale);
    // The right edge is the last pixel, hence the +1 before scaling and the -1 after: box 0..15,
    // origin 8, x 100, xscale 2 gives left 84 and right 115.
    bbox_right = Round32(x + (b.right - ox + 1) * image_xscale - 1);
    // A negative scale mirrors the box, so the ends are swapped back into order.
    if (bbox_right < bbox_left) std::swap(bbox_left, bbox_right);
    bbox_top = Round32(y + (b.top - oy) * image_yscale);
    bbox_bottom = Round32(y + (b.bottom - oy + 1) * image_yscale - 1);
    if (bbox_bottom < bbox_top) std::swap(bbox_top, bbox_bottom);
    return;
  }
  double x1 = (std::min(b.left, b.right) - ox) * image_xscale;
  double x2 = (std::max(b.left, b.right) - ox + 1) * image_xscale - 1;
  double y1 = (std::min(b.top, b.bottom) - oy) * image_yscale;
  double y2 = (std::max(b.top, b.bottom) - oy + 1) * image_yscale - 1;
  double r = image_angle * kDegToRad, c = std::cos(r), sn = std::sin(r);
  // Takes the extremes of the rotated corner offsets; top and bottom subtract the sine terms
  // because screen y points down.
  bbox_left = Round32(x + std::min(c * x1, c * x2) + std::min(sn * y1, sn * y2));
  bbox_right = Round32(x + std::max(c * x1, c * x2) + std::max(sn * y1, sn * y2));
  bbox_top = Round32(y + std::min(c * y1, c * y2) - std::max(sn * x1, sn * x2));
  bbox_bottom = Round32(y + std::max(c * y1, c * y2) - std::min(sn * x1, sn * x2));
}

// Copies the stored bbox instead of recomputing it. Grid state is not copied, so the hook fires
// based on this instance's own generation.
void CInstance::CopyFrom(const CInstance& o) {
  id = o.id;
  object_index = o.object_index;
  destroyed = o.destroyed;
  variables = o.variables;
  sprite_index = o.sprite_index;
  image_index = o.image_index;
  image_speed = o.image_speed;
  image_xscale = o.image_xscale;
  image_yscale = o.image_yscale;
  image_angle = o.image_angle;
  image_alpha = o.image_alpha;
  image_blend = o.image_blend;
  mask_index = o.mask_index;
  depth = o.depth;
  x = o.x;
  y = o.y;
  xstart = o.xstart;
  ystart = o.ystart;
  xprevious = o.xprevious;
  yprevious = o.yprevious;
  direction = o.direction;
  speed = o.speed;
  friction = o.friction;
  gravity_direction = o.gravity_direction;
  gravity = o.gravity;
  hspeed = o.hspeed;
  vspeed = o.vspeed;
  bbox_left = o.bbox_left;
  bbox_top = o.bbox_top;
  bbox_right = o.bbox_right;
  bbox_bottom = o.bbox_bottom;
  visible = o.visible;
  solid = o.solid;
  persistent = o.persistent;
  object = o.object;
  alarms = o.alarms;
  deactivated = o.deactivated;
  path_index = o.path_index;
  path_position = o.path_position;
  path_positionprevious = o.path_positionprevious;
  path_speed = o.path_speed;
  path_scale = o.path_scale;
  path_orientation = o.path_orientation;
  path_endaction = o.path_endaction;
  path_xstart = o.path_xstart;
  path_ystart = o.path_ystart;
  timeline_index = o.timeline_index;
  timeline_position = o.timeline_position;
  timeline_speed = o.timeline_speed;
  timeline_running = o.timeline_running;
  timeline_loop = o.timeline_loop;
  creation_code = o.creation_code;
  if (grid.generation != 0 && box_changed) box_changed(*this);
}

}  // namespace kv
