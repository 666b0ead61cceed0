// CInstance: one live copy of an object in the running room. Its fields are what the
// built-in instance variables read and write; the setters keep the derived fields
// (bounding box, speed and direction) consistent.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "script/instance_base.h"

namespace kv {

class CObject;
struct GameData;

inline constexpr int32_t kAlarmCount = 12;
inline constexpr int32_t kNoBox = -100000;

class CInstance : public CInstanceBase {
 public:
  // The game whose objects and sprites instances refer to (set once at start).
  static void SetGame(const GameData* game);
  static const GameData* Game();

  CInstance(int32_t id, double x, double y, int32_t object_index);

  // Object, sprite, mask and transform setters recompute the bounding box.
  void SetObject(int32_t object_index);
  void SetSprite(int32_t sprite);
  void SetMask(int32_t mask);
  void SetXScale(double v);
  void SetYScale(double v);
  void SetAngle(double v);
  void SetPosition(double nx, double ny);
  // Motion setters keep the polar and cartesian forms in step (only on a change).
  void SetSpeed(double v);
  void SetDirection(double v);
  void SetHSpeed(double v);
  void SetVSpeed(double v);
  void AddMotion(double dir, double length);
  void SetPathPosition(double v);
  void SetPathPositionPrevious(double v);
  int32_t GetAlarm(int64_t i) const { return i >= 0 && i < kAlarmCount ? alarms[i] : -1; }
  void SetAlarm(int64_t i, int32_t v) {
    if (i >= 0 && i < kAlarmCount) alarms[i] = v;
  }
  // Copies every field of another instance (id included).
  void CopyFrom(const CInstance& o);
  void ComputeBoundingBox();
  // The image count of the instance's sprite (0 without one).
  int32_t ImageCount() const;

  // What every step reads of every instance comes first, so that the passes over all
  // instances (previous positions, alarms, time lines, motion, drawing, animation) touch
  // as few cache lines of each as they can.
  double x = 0, y = 0, xprevious = 0, yprevious = 0;
  double hspeed = 0, vspeed = 0, speed = 0, direction = 0;
  double friction = 0, gravity = 0, gravity_direction = 270;
  double depth = 0;
  double image_index = 0, image_speed = 1;
  int32_t sprite_index = -1;
  int32_t path_index = -1;
  int32_t timeline_index = -1;
  bool visible = true, solid = false, deactivated = false, timeline_running = false;
  const CObject* object = nullptr;
  std::array<int32_t, kAlarmCount> alarms;
  double path_position = 0, path_positionprevious = 0;
  int32_t bbox_left = kNoBox, bbox_top = kNoBox, bbox_right = kNoBox, bbox_bottom = kNoBox;

  double image_xscale = 1, image_yscale = 1, image_angle = 0, image_alpha = 1;
  int32_t image_blend = 0xFFFFFF;
  int32_t mask_index = -1;
  double xstart = 0, ystart = 0;
  bool persistent = false;
  double path_speed = 0, path_scale = 1;
  double path_orientation = 0;
  int32_t path_endaction = 0;
  double path_xstart = 0, path_ystart = 0;
  double timeline_position = 0, timeline_speed = 1;
  bool timeline_loop = false;
  std::string creation_code;

  // Bookkeeping of the running room, not copied by CopyFrom: where the spatial index files
  // the instance, and the order in which the instance joined the object lists.
  struct GridSlot {
    uint32_t generation = 0;  // 0: not filed
    int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool large = false;
    uint32_t stamp = 0;
  } grid;
  uint32_t list_order = 0;
  // Called after every bounding box change of a filed instance.
  static void (*box_changed)(CInstance& inst);

 private:
  void ComputeBox();
  void DeriveCartesian();
  void DerivePolar();
};

}  // namespace kv
