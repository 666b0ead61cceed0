/*
 * Draws the running room and moves its views to follow their targets; it also registers the tile
 * functions. RedrawRoom updates views and sorts instances and tiles by depth. It then sets a
 * viewport and projection for each visible view, or for the whole room, and calls DrawRoomArea.
 * DrawRoomArea paints the background colour and layers, then merges tiles, instances and particle
 * systems from high depth to low, then foreground layers and the cursor. The tile functions find
 * tiles by id in the room's tile array, using a one-entry cache.
 */
#include "runtime/room_drawing.h"

#include "particles/particle_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "graphics/colour.h"
#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "resources/background.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/sprite.h"
#include "runtime/events.h"
#include "runtime/game_loop.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "runtime/window_state.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {

// Layer and cursor depths lie outside the range instances are clamped to. In 3D mode backgrounds
// therefore stay behind, and foregrounds and the cursor in front.
constexpr double kBackgroundDepth = 12000, kForegroundDepth = -12000, kCursorDepth = -13000;
constexpr double kMaxInstanceDepth = 11000;

// Stable: tiles of equal depth keep their order, and nothing moves when already sorted.
void SortTiles(std::vector<RTile>& tiles) {
  bool sorted = true;
  for (size_t i = 1; i < tiles.size() && sorted; ++i) sorted = !(tiles[i].depth > tiles[i - 1].depth);
  if (sorted) return;
  std::stable_sort(tiles.begin(), tiles.end(),
                   [](const RTile& a, const RTile& b) { return a.depth > b.depth; });
}

// Depth is set only in 3D mode; in 2D the drawing order alone decides.
void SetDepth(double z) {
  RenderDevice& d = Graphics().device;
  if (d.Mode3D()) d.SetDepth(z);
}

void DrawLayers(const CRoom& room, bool foreground, double x1, double y1, double x2, double y2) {
  const GameData& g = *Runtime().game;
  for (const CBack& b : room.backgrounds) {
    if (!b.visible || b.foreground != foreground) continue;
    const CBackground* bg = g.backgrounds.Get(b.index);
    if (!bg) continue;
    DrawTextureTiled(bg->texture, b.htiled, b.vtiled, 0, 0, b.x, b.y, b.xscale, b.yscale, b.blend,
                     b.alpha, x1, y1, x2 - x1, y2 - y1);
  }
}

void DrawTile(const RTile& t, double x1, double y1, double x2, double y2) {
  const CBackground* bg = Runtime().game->backgrounds.Get(t.background);
  if (!bg) return;
  // Negative scales flip the tile, so the corners are swapped into a proper box. Example: x 100,
  // width 32, xscale -1 gives 68..100.
  double bx1 = t.x, by1 = t.y, bx2 = t.x + t.width * t.xscale, by2 = t.y + t.height * t.yscale;
  if (bx1 > bx2) std::swap(bx1, bx2);
  if (by1 > by2) std::swap(by1, by2);
  // A tile whose box lies wholly outside the drawn area is skipped.
  if (bx1 > x2 || by1 > y2 || bx2 < x1 || by2 < y1) return;
  SetDepth(t.depth);
  DrawTexturePart(bg->texture, t.blend, t.left, t.top, t.width, t.height, t.x, t.y, t.xscale,
                  t.yscale, 0, t.alpha);
}

void DrawInstance(CInstance* inst) {
  // An object with a draw event runs that event instead of having its sprite drawn.
  const bool own_draw = GameEventLists().HasDrawEvent(inst->object_index);
  const CSprite* s = own_draw ? nullptr : Runtime().game->sprites.Get(inst->sprite_index);
  // An instance that draws nothing leaves the depth alone: whatever draws next sets its own.
  if (!own_draw && !s) return;
  // The clamp keeps instances in front of the background depth.
  SetDepth(std::min(inst->depth, kMaxInstanceDepth));
  if (own_draw) {
    PerformOn(inst, kEvDraw, 0);
    return;
  }
  const int64_t frame = int64_t(std::floor(inst->image_index));
  // The untransformed case takes the plain sprite call.
  if (inst->image_xscale == 1 && inst->image_yscale == 1 && inst->image_angle == 0 &&
      inst->image_blend == 0xFFFFFF && inst->image_alpha == 1)
    DrawSprite(*s, frame, inst->x, inst->y);
  else
    DrawSpriteTransformed(*s, frame, inst->image_blend, inst->x, inst->y, inst->image_xscale,
                          inst->image_yscale, inst->image_angle, inst->image_alpha);
}

// One view's part of the room (or the whole room), in room coordinates.
void DrawRoomArea(double x1, double y1, double x2, double y2) {
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  RenderDevice& d = Graphics().device;
  // The depth buffer is cleared for each view, since every view draws the whole scene again.
  if (d.Mode3D()) d.ClearDepth();
  if (room->room.show_background_colour) d.Clear(DeviceColour(room->room.background_colour, 1.0));
  SetDepth(kBackgroundDepth);
  DrawLayers(room->room, false, x1, y1, x2, y2);
  // Tiles, instances and particle systems merged by depth; at equal depth a particle
  // system comes first, then the instance, then the tile. The counts are read at every
  // turn: draw events may create or destroy instances.
  size_t t = 0, k = 0;
  // pd is the depth of the next particle systems to draw; kNoParticles marks that none are left.
  double pd = particles::MaxAutoDrawDepth();
  constexpr double kNoParticles = -100000000.0;
  for (;;) {
    if (!rt.room) return;  // a draw event ended the room
    auto& active = room->active;
    const auto& tiles = room->room.tiles;
    const bool inst_left = k < active.size(), tile_left = t < tiles.size();
    if (!inst_left && !tile_left && pd <= kNoParticles) break;
    // Destroyed and invisible instances, and hidden tiles, are passed over without drawing.
    if (inst_left && (active[k]->destroyed || !active[k]->visible)) {
      ++k;
      continue;
    }
    if (tile_left && !tiles[t].visible) {
      ++t;
      continue;
    }
    // A tile or instance goes first only when it is deeper than pd, or when no particles are left.
    // Otherwise the particle systems at pd are drawn.
    if ((inst_left && pd < active[k]->depth) || (tile_left && pd < tiles[t].depth) || pd <= kNoParticles) {
      // A tile goes before the next instance only when it is strictly deeper. Example: instance at
      // 50 and tile at 100 draws the tile first; at equal depth the instance goes first.
      if (!inst_left || (tile_left && active[k]->depth < tiles[t].depth)) {
        DrawTile(tiles[t], x1, y1, x2, y2);
        ++t;
      } else {
        DrawInstance(active[k].get());
        ++k;
      }
    } else {
      // Particles are clamped like instances. NextAutoDrawDepth gives the depth to draw after pd.
      SetDepth(std::min(pd, kMaxInstanceDepth));
      particles::DrawSystemsAt(pd);
      pd = particles::NextAutoDrawDepth(pd);
    }
  }
  SetDepth(kForegroundDepth);
  DrawLayers(room->room, true, x1, y1, x2, y2);
  if (const CSprite* cursor = rt.game->sprites.Get(rt.cursor_sprite)) {
    SetDepth(kCursorDepth);
    DrawCursorSprite(*cursor);
  }
}

// This and the next two functions are the callbacks InstallDrawHooks hands to the drawing code.
double ImageIndexOf(CInstanceBase* self) { return static_cast<CInstance*>(self)->image_index; }

void RoomSizeOf(int32_t* w, int32_t* h) {
  // With no room the size is 0 by 0.
  const RunningRoom* room = Runtime().room;
  *w = room ? room->room.width : 0;
  *h = room ? room->room.height : 0;
}

// Through the view being drawn, when the room has views.
void RoomToRegion(double x, double y, int64_t* rx, int64_t* ry) {
  *rx = RoundHalfEven(x);
  *ry = RoundHalfEven(y);
  const RunningRoom* room = Runtime().room;
  if (!room || !room->room.views_enabled) return;
  // view_current is clamped to 0..7 before indexing the views.
  const CView& v = room->room.views[size_t(std::clamp(Runtime().view_current, 0, 7))];
  if (!v.visible || v.wview == 0 || v.hview == 0) return;
  // Room offsets inside the view are scaled to the port. Example: xview 100, wview 320, wport 640
  // and x 150 give u = 50 * 640 / 320 = 100, which is then added to xport.
  const double u = (x - v.xview) * v.wport / v.wview, t = (y - v.yview) * v.hport / v.hview;
  // Angles under 0.01 degrees count as unturned.
  if (std::fabs(v.angle) < 0.01) {
    *rx = RoundHalfEven(v.xport + u);
    *ry = RoundHalfEven(v.yport + t);
    return;
  }
  const double a = v.angle * std::numbers::pi / 180.0;
  // A turned view turns its port offsets about the port's centre.
  const double u2 = u - v.wport / 2.0, t2 = t - v.hport / 2.0;
  *rx = RoundHalfEven(v.xport + v.wport / 2.0 + std::cos(a) * u2 + std::sin(a) * t2);
  *ry = RoundHalfEven(v.yport + v.hport / 2.0 - std::sin(a) * u2 + std::cos(a) * t2);
}

}  // namespace

// Captures the game pointer held at the time of the call.
void InstallDrawHooks() {
  DrawHooks& h = GetDrawHooks();
  h.game = Runtime().game;
  h.image_index = &ImageIndexOf;
  h.room_size = &RoomSizeOf;
  h.room_to_region = &RoomToRegion;
}

// Expects a running room, which it reads without a check.
void UpdateViews() {
  RunningRoom* room = Runtime().room;
  if (!room->room.views_enabled) return;
  for (CView& v : room->room.views) {
    if (!v.visible) continue;
    const CInstance* target = nullptr;
    // An object field at or above kFirstInstanceId names one instance. Otherwise it names an
    // object, and the view follows the first undestroyed instance of its family.
    if (v.object >= kFirstInstanceId) {
      for (auto& i : room->active)
        if (i->id == v.object && !i->destroyed) {
          target = i.get();
          break;
        }
    } else if (Runtime().game->objects.Exists(v.object)) {
      for (CInstance* i : room->Family(v.object))
        if (!i->destroyed) {
          target = i;
          break;
        }
    }
    if (!target) continue;
    const int32_t cx = int32_t(RoundHalfEven(target->x)), cy = int32_t(RoundHalfEven(target->y));
    int32_t xv = v.xview, yv = v.yview;
    // When the border takes half the view or more, the view centres on the target; otherwise it
    // moves just enough to keep the border. Example: wview 320, hborder 64, xview 0, cx 300: 300 +
    // 64 > 320, so xv = 364 - 320 = 44.
    if (2 * v.hborder >= v.wview) xv = cx - v.wview / 2;
    else if (cx - v.hborder < xv) xv = cx - v.hborder;
    else if (xv + v.wview < cx + v.hborder) xv = cx + v.hborder - v.wview;
    if (2 * v.vborder >= v.hview) yv = cy - v.hview / 2;
    else if (cy - v.vborder < yv) yv = cy - v.vborder;
    else if (yv + v.hview < cy + v.vborder) yv = cy + v.vborder - v.hview;
    // The right-edge clamp comes second, so a view wider than the room ends at a negative
    // position.
    if (xv < 0) xv = 0;
    if (xv + v.wview > room->room.width) xv = room->room.width - v.wview;
    if (yv < 0) yv = 0;
    if (yv + v.hview > room->room.height) yv = room->room.height - v.hview;
    // A speed of 0 or more limits the move per step; a negative speed moves at once. Example:
    // hspeed 4, xview 0, xv 44 gives xv 4.
    if (v.hspeed >= 0) {
      if (v.xview - xv > v.hspeed) xv = v.xview - v.hspeed;
      if (xv - v.xview > v.hspeed) xv = v.xview + v.hspeed;
    }
    if (v.vspeed >= 0) {
      if (v.yview - yv > v.vspeed) yv = v.yview - v.vspeed;
      if (yv - v.yview > v.vspeed) yv = v.yview + v.vspeed;
    }
    v.xview = xv;
    v.yview = yv;
  }
}

// The region is the room's size or, with views enabled, the box around the visible ports, at least
// 8 by 8.
void RegionFromRoom() {
  const RunningRoom* room = Runtime().room;
  if (!room) return;
  int64_t w = room->room.width, h = room->room.height;
  if (room->room.views_enabled) {
    w = 8;
    h = 8;
    for (const CView& v : room->room.views) {
      if (!v.visible) continue;
      w = std::max(w, int64_t(v.xport) + v.wport);
      h = std::max(h, int64_t(v.yport) + v.hport);
    }
  }
  // Ports from damaged data may add up beyond the int range.
  FitRegionToRoom(int(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)),
                  int(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX)));
}

void RedrawRoom() {
  RuntimeState& rt = Runtime();
  if (!rt.room) return;
  UpdateViews();
  UpdateViewMouseTable();
  rt.room->SortByDepth();
  SortTiles(rt.room->room.tiles);
  GraphicsContext& g = Graphics();
  RenderDevice& d = g.device;
  const bool drawing = d.HasDevice();
  // Depth starts at 0 for each redraw and is set back to 0 after it.
  if (drawing) d.SetDepth(0);
  if (rt.room->room.views_enabled) {
    if (drawing) {
      d.SetViewport(0, 0, d.UsedWidth(), d.UsedHeight());
      d.Clear(DeviceColour(g.window_colour, 1.0));
    }
    // The room is checked again for each view, since a draw event may end the room.
    for (int32_t i = 0; i < CRoom::kViewCount; ++i) {
      if (!rt.room || !rt.room->room.views[size_t(i)].visible) continue;
      const CView& v = rt.room->room.views[size_t(i)];
      // view_current tells RoomToRegion which view is being drawn.
      rt.view_current = i;
      double x1 = v.xview, y1 = v.yview, x2 = v.xview + v.wview, y2 = v.yview + v.hview;
      if (std::fabs(v.angle) >= 0.01) {
        // A turned view shows more of the room than its own box: cover the corners.
        x1 = v.xview - v.hview / 2;
        // Example: a 320 by 240 view at 0,0 covers -120..440 across and -160..400 down.
        y1 = v.yview - v.wview / 2;
        x2 = v.xview + v.wview + v.hview / 2;
        y2 = v.yview + v.hview + v.wview / 2;
      }
      if (drawing) {
        d.SetViewport(v.xport, v.yport, v.wport, v.hport);
        d.Set2DProjection(v.xview, v.yview, v.wview, v.hview, v.angle);
      }
      DrawRoomArea(x1, y1, x2, y2);
    }
    if (drawing) {
      // After the views, the viewport and projection go back to the whole region.
      d.SetViewport(0, 0, g.region_width, g.region_height);
      d.Set2DProjection(0, 0, g.region_width, g.region_height, 0);
    }
  } else {
    rt.view_current = 0;
    const int w = rt.room->room.width, h = rt.room->room.height;
    if (drawing) {
      d.SetViewport(0, 0, w, h);
      d.Set2DProjection(0, 0, w, h, 0);
    }
    DrawRoomArea(0, 0, w, h);
  }
  if (drawing) d.SetDepth(0);
  // The caption is updated only when the room still exists after drawing.
  if (rt.room && GameLoopHooks().set_caption) GameLoopHooks().set_caption(ComposeCaption());
  rt.view_current = 0;
}

// Expects a running room. The score appears once it was explicitly shown or is at least 1. Health
// is rounded half to even.
std::string ComposeCaption() {
  const RuntimeState& rt = Runtime();
  std::string c = rt.room->room.caption;
  if (rt.show_score && (rt.score_shown_set || rt.score >= 1))
    c += " " + rt.caption_score + std::to_string(rt.score);
  if (rt.show_lives) c += " " + rt.caption_lives + std::to_string(rt.lives);
  if (rt.show_health) c += " " + rt.caption_health + std::to_string(RoundHalfEven(rt.health));
  return c;
}

}  // namespace kv

// ---- tile functions ----

namespace kv {
namespace {

// Null when no room is running; the tile functions then do nothing.
std::vector<RTile>* Tiles() {
  RunningRoom* room = Runtime().room;
  return room ? &room->room.tiles : nullptr;
}

// The index of the tile with that id: the one found last time when it still matches,
// otherwise the first in the array; -1 when none.
size_t g_last_tile = 0;
// The cached index is checked against the id, so a stale entry after an erase falls back to the
// search.
int64_t FindTile(int64_t id) {
  std::vector<RTile>* tiles = Tiles();
  if (!tiles) return -1;
  if (g_last_tile < tiles->size() && (*tiles)[g_last_tile].id == id) return int64_t(g_last_tile);
  for (size_t i = 0; i < tiles->size(); ++i)
    if ((*tiles)[i].id == id) {
      g_last_tile = i;
      return int64_t(i);
    }
  return -1;
}

// The tile named by the first argument, or an error and nullptr.
RTile* TileArg(const RValue& v) {
  // Ids are rounded half to even, so 2.5 names tile 2 and 3.5 names tile 4.
  const int64_t i = FindTile(RoundHalfEven(v.Real()));
  if (i < 0) {
    ReportRuntimeError("Tile does not exist.", false);
    return nullptr;
  }
  return &(*Tiles())[size_t(i)];
}

// The value saturates at the int32 limits, so 1e12 becomes INT32_MAX.
int32_t IntArg(const RValue& v) {
  const int64_t n = RoundHalfEven(v.Real());
  return int32_t(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}
// Values of 0.5 or more count as true.
bool FlagArg(const RValue& v) { return v.Real() >= 0.5; }

// Reports the runtime error itself when the background is missing.
bool BackgroundExists(int32_t b) {
  if (Runtime().game && Runtime().game->backgrounds.Exists(b)) return true;
  ReportRuntimeError("Background does not exist.", false);
  return false;
}

template <class Pred>
void EraseTiles(Pred pred) {
  if (std::vector<RTile>* tiles = Tiles()) std::erase_if(*tiles, pred);
}

#define TILE_HANDLER [](CInstanceBase*, CInstanceBase*, int32_t, RValue& result, RValue* a)
#define TILE_GETTER(name, expr)                         \
  AddFunction(name, TILE_HANDLER {                      \
    (void)result;                                       \
    if (RTile* t = TileArg(a[0])) result.SetReal(expr); \
  }, 1)

}  // namespace

KV_REGISTRATION void RegisterTileFunctions() {
  // A missing background returns -1; with no room the result is left as it was. Each id is one
  // past the last id handed out, and the cache points at the new tile.
  AddFunction("tile_add", TILE_HANDLER {
    std::vector<RTile>* tiles = Tiles();
    const int32_t bg = IntArg(a[0]);
    if (!BackgroundExists(bg)) {
      result.SetReal(-1);
      return;
    }
    if (!tiles) return;
    RTile t;
    t.background = bg;
    t.left = IntArg(a[1]);
    t.top = IntArg(a[2]);
    t.width = IntArg(a[3]);
    t.height = IntArg(a[4]);
    t.x = a[5].Real();
    t.y = a[6].Real();
    t.depth = a[7].Real();
    t.id = ++RunningRoom::LastTileId();
    tiles->push_back(t);
    g_last_tile = tiles->size() - 1;
    result.SetReal(t.id);
  }, 8);
  AddFunction("tile_delete", TILE_HANDLER {
    (void)result;
    const int64_t i = FindTile(RoundHalfEven(a[0].Real()));
    if (i < 0) {
      ReportRuntimeError("Tile does not exist.", false);
      return;
    }
    Tiles()->erase(Tiles()->begin() + i);
  }, 1);
  AddFunction("tile_exists", TILE_HANDLER { result.SetReal(FindTile(RoundHalfEven(a[0].Real())) >= 0); }, 1);
  TILE_GETTER("tile_get_x", t->x);
  TILE_GETTER("tile_get_y", t->y);
  TILE_GETTER("tile_get_left", t->left);
  TILE_GETTER("tile_get_top", t->top);
  TILE_GETTER("tile_get_width", t->width);
  TILE_GETTER("tile_get_height", t->height);
  TILE_GETTER("tile_get_depth", t->depth);
  TILE_GETTER("tile_get_visible", t->visible ? 1 : 0);
  TILE_GETTER("tile_get_xscale", t->xscale);
  TILE_GETTER("tile_get_yscale", t->yscale);
  TILE_GETTER("tile_get_blend", t->blend);
  TILE_GETTER("tile_get_alpha", t->alpha);
  // The result is set to -1 first, so a missing tile returns -1. The TILE_GETTER functions leave
  // the result as it was.
  AddFunction("tile_get_background", TILE_HANDLER {
    result.SetReal(-1);
    if (RTile* t = TileArg(a[0])) result.SetReal(t->background);
  }, 1);
  AddFunction("tile_set_position", TILE_HANDLER {
    (void)result;
    if (RTile* t = TileArg(a[0])) {
      t->x = a[1].Real();
      t->y = a[2].Real();
    }
  }, 3);
  AddFunction("tile_set_region", TILE_HANDLER {
    (void)result;
    if (RTile* t = TileArg(a[0])) {
      t->left = IntArg(a[1]);
      t->top = IntArg(a[2]);
      t->width = IntArg(a[3]);
      t->height = IntArg(a[4]);
    }
  }, 5);
  // An invalid background reports an error and leaves the tile unchanged.
  AddFunction("tile_set_background", TILE_HANDLER {
    (void)result;
    RTile* t = TileArg(a[0]);
    if (t && BackgroundExists(IntArg(a[1]))) t->background = IntArg(a[1]);
  }, 2);
  AddFunction("tile_set_visible", TILE_HANDLER {
    (void)result;
    if (RTile* t = TileArg(a[0])) t->visible = FlagArg(a[1]);
  }, 2);
  AddFunction("tile_set_depth", TILE_HANDLER {
    (void)result;
    if (RTile* t = TileArg(a[0])) t->depth = a[1].Real();
  }, 2);
  AddFunction("tile_set_scale", TILE_HANDLER {
    (void)result;
    if (RTile* t = TileArg(a[0])) {
      t->xscale = a[1].Real();
      t->yscale = a[2].Real();
    }
  }, 3);
  AddFunction("tile_set_blend", TILE_HANDLER {
    (void)result;
    if (RTile* t = TileArg(a[0])) t->blend = IntArg(a[1]);
  }, 2);
  AddFunction("tile_set_alpha", TILE_HANDLER {
    (void)result;
    if (RTile* t = TileArg(a[0])) t->alpha = a[1].Real();
  }, 2);
  // The point is rounded. The box is half-open and uses the unscaled size. A true third argument
  // matches only negative depths, otherwise depth 0 or above. The first tile in array order wins.
  AddFunction("tile_find", TILE_HANDLER {
    result.SetReal(-1);
    std::vector<RTile>* tiles = Tiles();
    if (!tiles) return;
    const double px = double(RoundHalfEven(a[0].Real())), py = double(RoundHalfEven(a[1].Real()));
    const bool fg = FlagArg(a[2]);
    for (const RTile& t : *tiles)
      if (t.x <= px && px < t.x + t.width && t.y <= py && py < t.y + t.height &&
          (fg ? t.depth < 0 : t.depth >= 0)) {
        result.SetReal(t.id);
        return;
      }
  }, 3);
  // The point is not rounded and the box includes its right and bottom edges. A true third
  // argument also matches depth 0, so a depth-0 tile matches either way.
  AddFunction("tile_delete_at", TILE_HANDLER {
    (void)result;
    const double px = a[0].Real(), py = a[1].Real();
    const bool fg = FlagArg(a[2]);
    EraseTiles([&](const RTile& t) {
      return t.x <= px && px <= t.x + t.width && t.y <= py && py <= t.y + t.height &&
             (fg ? t.depth <= 0 : t.depth >= 0);
    });
  }, 3);
  // The layer functions match a tile's depth exactly against the argument.
  AddFunction("tile_layer_hide", TILE_HANDLER {
    (void)result;
    if (std::vector<RTile>* tiles = Tiles())
      for (RTile& t : *tiles)
        if (t.depth == a[0].Real()) t.visible = false;
  }, 1);
  AddFunction("tile_layer_show", TILE_HANDLER {
    (void)result;
    if (std::vector<RTile>* tiles = Tiles())
      for (RTile& t : *tiles)
        if (t.depth == a[0].Real()) t.visible = true;
  }, 1);
  AddFunction("tile_layer_delete", TILE_HANDLER {
    (void)result;
    const double d = a[0].Real();
    EraseTiles([d](const RTile& t) { return t.depth == d; });
  }, 1);
  AddFunction("tile_layer_shift", TILE_HANDLER {
    (void)result;
    if (std::vector<RTile>* tiles = Tiles())
      for (RTile& t : *tiles)
        if (t.depth == a[0].Real()) {
          t.x += a[1].Real();
          t.y += a[2].Real();
        }
  }, 3);
  AddFunction("tile_layer_find", TILE_HANDLER {
    result.SetReal(-1);
    std::vector<RTile>* tiles = Tiles();
    if (!tiles) return;
    const double d = a[0].Real(), px = a[1].Real(), py = a[2].Real();
    for (const RTile& t : *tiles)
      if (t.depth == d && t.x <= px && px < t.x + t.width && t.y <= py && py < t.y + t.height) {
        result.SetReal(t.id);
        return;
      }
  }, 3);
  AddFunction("tile_layer_delete_at", TILE_HANDLER {
    (void)result;
    const double d = a[0].Real(), px = a[1].Real(), py = a[2].Real();
    EraseTiles([&](const RTile& t) {
      return t.depth == d && t.x <= px && px < t.x + t.width && t.y <= py && py < t.y + t.height;
    });
  }, 3);
  // Moved tiles are put back into depth order by SortTiles at the next redraw.
  AddFunction("tile_layer_depth", TILE_HANDLER {
    (void)result;
    if (std::vector<RTile>* tiles = Tiles())
      for (RTile& t : *tiles)
        if (t.depth == a[0].Real()) t.depth = a[1].Real();
  }, 2);
}

}  // namespace kv
