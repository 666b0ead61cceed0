// Rooms: the levels of a game with their layers, views, placed instances and tiles, as
// read from the game data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

class CStream;

// One background layer of a room.
struct CBack {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;  // background resource
  double x = 0, y = 0;
  bool htiled = true, vtiled = true;
  double xscale = 1, yscale = 1;
  double hspeed = 0, vspeed = 0;  // pixels per step
  int32_t blend = 0xFFFFFF;
  double alpha = 1;
  // The layer is stretched over the room. Kept (the scales follow from it once the
  // background sizes are known) so that the record can be written back as it was read.
  bool stretch = false;
};

// One view of a room.
struct CView {
  bool visible = false;
  int32_t xview = 0, yview = 0;
  int32_t wview = 640, hview = 480;
  int32_t xport = 0, yport = 0;
  int32_t wport = 640, hport = 480;
  double angle = 0;
  int32_t hborder = 32, vborder = 32;
  int32_t hspeed = -1, vspeed = -1;  // -1: no limit
  int32_t object = -1;  // object or instance followed
};

// One tile placed in a room.
struct RTile {
  double x = 0, y = 0;
  int32_t background = -1;  // background resource used as tile set
  int32_t left = 0, top = 0;
  int32_t width = 0, height = 0;
  double depth = 0;
  int32_t id = 0;
  double xscale = 1, yscale = 1;
  int32_t blend = 0xFFFFFF;
  double alpha = 1;
  bool visible = true;
};

// One instance placed in a room resource, with its own creation code.
struct RRoomInstance {
  double x = 0, y = 0;  // whole numbers in the game data; any real when added at run time
  int32_t object_index = 0;
  int32_t id = 0;
  std::string creation_code;
};

// Answers the size of a background resource; false when it does not exist.
using BackgroundSizeFn = std::function<bool(int32_t index, int32_t& width, int32_t& height)>;

class CRoom {
 public:
  static constexpr int kLayerCount = 8;
  static constexpr int kViewCount = 8;

  std::string caption;
  int32_t width = 640;
  int32_t height = 480;
  int32_t speed = 30;  // steps per second
  bool persistent = false;
  int32_t background_colour = 0xC0C0C0;
  bool show_background_colour = true;
  std::array<CBack, kLayerCount> backgrounds;
  bool views_enabled = false;
  std::array<CView, kViewCount> views;
  std::string creation_code;
  std::vector<RRoomInstance> instances;
  std::vector<RTile> tiles;

  // The room record, after the entry's name. Stretched layers get their scales here when
  // `background_size` is given, or later through ApplyBackgroundStretch. False on a
  // wrong record version; damaged data throws ReadError.
  bool Read(CStream& s, const BackgroundSizeFn& background_size = {});

  // Scales every stretched layer whose background exists to the room's size: a width
  // (height) above 0 gives xscale (yscale) = room width (height) / background width
  // (height); otherwise the scale is left as it is.
  void ApplyBackgroundStretch(const BackgroundSizeFn& background_size);
};

}  // namespace kv
