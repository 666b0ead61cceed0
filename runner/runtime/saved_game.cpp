#include "runtime/saved_game.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "base/secure_mode.h"
#include "base/stream.h"
#include "platform/path_service.h"
#include "resources/game_data.h"
#include "resources/room.h"
#include "runtime/game_loop.h"
#include "runtime/instance.h"
#include "runtime/room_drawing.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/instance_base.h"
#include "script/variables.h"

namespace kv {
namespace {

constexpr int32_t kGlobalsVersion = 700;

// The smallest encoded size of each repeated record. A count read from the file is
// checked against the bytes that are left before anything is allocated for it, so a
// damaged count fails at once instead of asking for gigabytes.
constexpr size_t kFlagBytes = 4;
constexpr size_t kSlotBytes = 4;
constexpr size_t kLayerBytes = 80;
constexpr size_t kViewBytes = 64;
constexpr size_t kTileBytes = 80;
constexpr size_t kMinInstanceBytes = 368;  // fixed fields, empty creation code, empty variables

// Counts below 0 stand for no entries, like a loop that never starts.
size_t CheckedCount(const CStream& s, int32_t count, size_t min_bytes) {
  if (count <= 0) return 0;
  if (size_t(count) > s.Remaining() / min_bytes) throw ReadError("count beyond the end of the saved game");
  return size_t(count);
}

bool HasFolder(const std::string& name) {
  return name.find('\\') != std::string::npos || name.find('/') != std::string::npos;
}

// ---- writing ----

void WriteLayer(CStream& s, const CBack& b) {
  s.WriteBoolean(b.visible);
  s.WriteBoolean(b.foreground);
  s.WriteInteger(b.index);
  s.WriteReal(b.x);
  s.WriteReal(b.y);
  s.WriteBoolean(b.htiled);
  s.WriteBoolean(b.vtiled);
  s.WriteReal(b.xscale);
  s.WriteReal(b.yscale);
  s.WriteReal(b.hspeed);
  s.WriteReal(b.vspeed);
  s.WriteInteger(b.blend);
  s.WriteReal(b.alpha);
}

void WriteView(CStream& s, const CView& v) {
  s.WriteBoolean(v.visible);
  for (int32_t n : {v.xview, v.yview, v.wview, v.hview, v.xport, v.yport, v.wport, v.hport}) s.WriteInteger(n);
  s.WriteReal(v.angle);
  for (int32_t n : {v.hborder, v.vborder, v.hspeed, v.vspeed, v.object}) s.WriteInteger(n);
}

void WriteTile(CStream& s, const RTile& t) {
  s.WriteReal(t.x);
  s.WriteReal(t.y);
  for (int32_t n : {t.background, t.left, t.top, t.width, t.height}) s.WriteInteger(n);
  s.WriteReal(t.depth);
  s.WriteInteger(t.id);
  s.WriteReal(t.xscale);
  s.WriteReal(t.yscale);
  s.WriteInteger(t.blend);
  s.WriteReal(t.alpha);
  s.WriteBoolean(t.visible);
}

// ---- reading ----

void ReadLayer(CStream& s, CBack& b) {
  b.visible = s.ReadBoolean();
  b.foreground = s.ReadBoolean();
  b.index = s.ReadInteger();
  b.x = s.ReadReal();
  b.y = s.ReadReal();
  b.htiled = s.ReadBoolean();
  b.vtiled = s.ReadBoolean();
  b.xscale = s.ReadReal();
  b.yscale = s.ReadReal();
  b.hspeed = s.ReadReal();
  b.vspeed = s.ReadReal();
  b.blend = s.ReadInteger();
  b.alpha = s.ReadReal();
  // The saved scales already hold the stretched size.
  b.stretch = false;
}

void ReadView(CStream& s, CView& v) {
  v.visible = s.ReadBoolean();
  for (int32_t* n : {&v.xview, &v.yview, &v.wview, &v.hview, &v.xport, &v.yport, &v.wport, &v.hport})
    *n = s.ReadInteger();
  v.angle = s.ReadReal();
  for (int32_t* n : {&v.hborder, &v.vborder, &v.hspeed, &v.vspeed, &v.object}) *n = s.ReadInteger();
}

void ReadTile(CStream& s, RTile& t) {
  t.x = s.ReadReal();
  t.y = s.ReadReal();
  for (int32_t* n : {&t.background, &t.left, &t.top, &t.width, &t.height}) *n = s.ReadInteger();
  t.depth = s.ReadReal();
  t.id = s.ReadInteger();
  t.xscale = s.ReadReal();
  t.yscale = s.ReadReal();
  t.blend = s.ReadInteger();
  t.alpha = s.ReadReal();
  t.visible = s.ReadBoolean();
}

void ReadInstances(CStream& s, const GameData& game, std::vector<std::unique_ptr<CInstance>>& out) {
  const size_t n = CheckedCount(s, s.ReadInteger(), kMinInstanceBytes);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Object -1 so that the constructor takes no defaults from an object: every field
    // comes from the record.
    auto inst = std::make_unique<CInstance>(0, 0.0, 0.0, -1);
    ReadInstanceState(s, game, *inst);
    out.push_back(std::move(inst));
  }
}

// A room state record into a fresh running room (its index already set). A record with
// another version is left empty: nothing more of it is read. The object lists are not
// built here; the caller builds them for the states it keeps.
void ReadRoomState(CStream& s, const GameData& game, RunningRoom& rs) {
  if (s.ReadInteger() != kSavedGameVersion) return;
  CRoom& r = rs.room;
  r.caption = s.ReadString();
  r.width = s.ReadInteger();
  r.height = s.ReadInteger();
  r.speed = s.ReadInteger();
  r.persistent = s.ReadBoolean();
  r.background_colour = s.ReadInteger();
  r.show_background_colour = s.ReadBoolean();
  r.creation_code = s.ReadString();
  // Always 8 layers and 8 views in files we write; other counts fill what they name
  // and skip the rest.
  const size_t layers = CheckedCount(s, s.ReadInteger(), kLayerBytes);
  for (size_t i = 0; i < layers; ++i) {
    CBack b;
    ReadLayer(s, b);
    if (i < r.backgrounds.size()) r.backgrounds[i] = b;
  }
  r.views_enabled = s.ReadBoolean();
  const size_t views = CheckedCount(s, s.ReadInteger(), kViewBytes);
  for (size_t i = 0; i < views; ++i) {
    CView v;
    ReadView(s, v);
    if (i < r.views.size()) r.views[i] = v;
  }
  ReadInstances(s, game, rs.active);
  ReadInstances(s, game, rs.inactive);
  const size_t tiles = CheckedCount(s, s.ReadInteger(), kTileBytes);
  r.tiles.resize(tiles);
  for (RTile& t : r.tiles) ReadTile(s, t);
}

struct LoadedGlobals {
  CVariableList list;
  std::vector<uint8_t> flags;
};

void ReadGlobals(CStream& s, LoadedGlobals& g) {
  if (s.ReadInteger() != kGlobalsVersion) throw ReadError("global variables of another version");
  if (!g.list.Load(s)) throw ReadError("global variable list of another version");
  const size_t n = CheckedCount(s, s.ReadInteger(), kFlagBytes);
  g.flags.resize(n);
  for (uint8_t& f : g.flags) f = s.ReadBoolean() ? 1 : 0;
}

// Everything of a saved game after the version and the game id.
struct LoadedGame {
  int32_t room_index = -1;
  int32_t transition_kind = 0;
  int32_t score = 0;
  int32_t lives = -1;
  double health = 100;
  int32_t cursor_sprite = -1;
  int32_t step_counter = 0;
  bool automatic_draw = true;
  LoadedGlobals globals;
  std::vector<std::unique_ptr<RunningRoom>> states;
  int32_t last_instance_id = 0;
  int32_t last_tile_id = 0;
};

void ReadBody(CStream& s, const GameData& game, LoadedGame& g) {
  g.room_index = s.ReadInteger();
  g.transition_kind = s.ReadInteger();
  g.score = s.ReadInteger();
  g.lives = s.ReadInteger();
  g.health = s.ReadReal();
  g.cursor_sprite = s.ReadInteger();
  g.step_counter = s.ReadInteger();
  g.automatic_draw = s.ReadBoolean();
  ReadGlobals(s, g.globals);
  const size_t n = CheckedCount(s, s.ReadInteger(), kSlotBytes);
  g.states.resize(n);
  // A state whose room does not exist in this game can never be entered; it is read
  // past but not kept (the current room's state is kept whatever its index).
  RunningRoom scratch(game);
  for (size_t i = 0; i < n; ++i) {
    if (!s.ReadBoolean()) continue;
    const bool keep = game.rooms.Exists(int64_t(i)) || int64_t(i) == g.room_index;
    if (!keep) {
      scratch.Clear();
      scratch.room = CRoom{};
      ReadRoomState(s, game, scratch);
      continue;
    }
    auto st = std::make_unique<RunningRoom>(game);
    st->index = int32_t(i);
    ReadRoomState(s, game, *st);
    g.states[i] = std::move(st);
  }
  g.last_instance_id = s.ReadInteger();
  g.last_tile_id = s.ReadInteger();
  // Without a state for the current room there is nothing to continue in.
  if (g.room_index < 0 || size_t(g.room_index) >= n || !g.states[size_t(g.room_index)])
    throw ReadError("saved game without its current room");
}

// Moves the room, the instances and the index of `from` into `into` and the other way.
void SwapRoomContents(RunningRoom& into, RunningRoom& from) {
  std::swap(into.room, from.room);
  std::swap(into.index, from.index);
  std::swap(into.active, from.active);
  std::swap(into.inactive, from.inactive);
}

// Puts a completely read saved game in place of the running state.
void Commit(LoadedGame& g) {
  RuntimeState& rt = Runtime();
  auto& states = RoomStates();
  const size_t cur_index = size_t(g.room_index);
  RunningRoom* cur = g.states[cur_index].get();
  // The step that loads (F6 acts at its start) goes on with the room object it began
  // with, so that object is kept and given the loaded current room's contents.
  if (RunningRoom* old = rt.room) {
    for (auto& slot : states) {
      if (slot.get() != old) continue;
      SwapRoomContents(*old, *cur);
      g.states[cur_index] = std::move(slot);  // frees the object now holding the old room
      cur = old;
      break;
    }
  }
  std::vector<std::unique_ptr<RunningRoom>> retired = std::move(states);
  states = std::move(g.states);
  if (states.size() < rt.game->rooms.Count()) states.resize(rt.game->rooms.Count());
  for (auto& st : states) {
    if (!st) continue;
    st->RebuildLists();
    // Instances saved with the destroyed mark go at the next removal.
    for (auto& inst : st->active)
      if (inst->destroyed) st->MarkDestroyed(inst.get());
  }
  rt.room = cur;
  SetInstanceWorld(cur);

  rt.transition_kind = g.transition_kind;
  rt.score = g.score;
  rt.lives = g.lives;
  rt.health = g.health;
  rt.cursor_sprite = g.cursor_sprite;
  rt.step_counter = g.step_counter;
  rt.automatic_draw = g.automatic_draw;

  GlobalVariables::Reset();
  GlobalVariables::List() = std::move(g.globals.list);
  for (size_t i = 0; i < g.globals.flags.size(); ++i)
    if (g.globals.flags[i] && i < size_t(INT32_MAX - kFirstGameVariableId))
      GlobalVariables::Declare(kFirstGameVariableId + int32_t(i));

  RunningRoom::LastInstanceId() = g.last_instance_id;
  RunningRoom::LastTileId() = g.last_tile_id;
  RegionFromRoom();
}

// Writes through a temporary file beside the target and renames it into place, so a
// failed write never destroys an earlier saved game of the same name.
bool WriteFileReplacing(const std::string& path, const CStream& s) {
  if (path.empty()) return false;
  const std::string part = path + ".part";
  if (!s.SaveToFile(part)) {
    std::remove(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    std::remove(part.c_str());
    return false;
  }
  return true;
}

void Fail(const std::string& message) { ReportRuntimeError(message, false); }

}  // namespace

// ---- records ----

void WriteInstanceState(CStream& s, const CInstance& i) {
  s.WriteInteger(i.id);
  s.WriteInteger(i.sprite_index);
  for (double v : {i.image_index, i.image_speed, i.image_xscale, i.image_yscale, i.image_angle, i.image_alpha})
    s.WriteReal(v);
  s.WriteInteger(i.image_blend);
  s.WriteInteger(i.mask_index);
  s.WriteReal(i.depth);
  for (double v : {i.x, i.y, i.xstart, i.ystart, i.xprevious, i.yprevious}) s.WriteReal(v);
  for (double v : {i.direction, i.speed, i.friction, i.gravity_direction, i.gravity, i.hspeed, i.vspeed})
    s.WriteReal(v);
  for (int32_t v : {i.bbox_left, i.bbox_right, i.bbox_top, i.bbox_bottom}) s.WriteInteger(v);
  s.WriteBoolean(i.visible);
  s.WriteBoolean(i.solid);
  s.WriteBoolean(i.persistent);
  s.WriteInteger(i.object_index);
  for (int32_t a : i.alarms) s.WriteInteger(a);
  s.WriteBoolean(i.destroyed);
  s.WriteBoolean(i.deactivated);
  s.WriteInteger(i.path_index);
  for (double v : {i.path_position, i.path_positionprevious, i.path_speed, i.path_scale, i.path_orientation})
    s.WriteReal(v);
  s.WriteInteger(i.path_endaction);
  s.WriteReal(i.path_xstart);
  s.WriteReal(i.path_ystart);
  s.WriteInteger(i.timeline_index);
  s.WriteReal(i.timeline_position);
  s.WriteReal(i.timeline_speed);
  s.WriteBoolean(i.timeline_running);
  s.WriteBoolean(i.timeline_loop);
  s.WriteString(i.creation_code);
  i.variables.Save(s);
}

void ReadInstanceState(CStream& s, const GameData& game, CInstance& i) {
  i.id = s.ReadInteger();
  i.sprite_index = s.ReadInteger();
  for (double* v : {&i.image_index, &i.image_speed, &i.image_xscale, &i.image_yscale, &i.image_angle,
                    &i.image_alpha})
    *v = s.ReadReal();
  i.image_blend = s.ReadInteger();
  i.mask_index = s.ReadInteger();
  i.depth = s.ReadReal();
  for (double* v : {&i.x, &i.y, &i.xstart, &i.ystart, &i.xprevious, &i.yprevious}) *v = s.ReadReal();
  for (double* v : {&i.direction, &i.speed, &i.friction, &i.gravity_direction, &i.gravity, &i.hspeed, &i.vspeed})
    *v = s.ReadReal();
  for (int32_t* v : {&i.bbox_left, &i.bbox_right, &i.bbox_top, &i.bbox_bottom}) *v = s.ReadInteger();
  i.visible = s.ReadBoolean();
  i.solid = s.ReadBoolean();
  i.persistent = s.ReadBoolean();
  // Only the index is stored; an index that names no object leaves the instance without
  // one, which every lookup treats as an object without events.
  i.object_index = s.ReadInteger();
  i.object = game.objects.Get(i.object_index);
  for (int32_t& a : i.alarms) a = s.ReadInteger();
  i.destroyed = s.ReadBoolean();
  i.deactivated = s.ReadBoolean();
  i.path_index = s.ReadInteger();
  for (double* v : {&i.path_position, &i.path_positionprevious, &i.path_speed, &i.path_scale, &i.path_orientation})
    *v = s.ReadReal();
  i.path_endaction = s.ReadInteger();
  i.path_xstart = s.ReadReal();
  i.path_ystart = s.ReadReal();
  i.timeline_index = s.ReadInteger();
  i.timeline_position = s.ReadReal();
  i.timeline_speed = s.ReadReal();
  i.timeline_running = s.ReadBoolean();
  i.timeline_loop = s.ReadBoolean();
  i.creation_code = s.ReadString();
  if (!i.variables.Load(s)) throw ReadError("instance variables of another version");
}

void WriteRoomState(CStream& s, const RunningRoom& rs) {
  const CRoom& r = rs.room;
  s.WriteInteger(kSavedGameVersion);
  s.WriteString(r.caption);
  s.WriteInteger(r.width);
  s.WriteInteger(r.height);
  s.WriteInteger(r.speed);
  s.WriteBoolean(r.persistent);
  s.WriteInteger(r.background_colour);
  s.WriteBoolean(r.show_background_colour);
  s.WriteString(r.creation_code);
  s.WriteInteger(int32_t(r.backgrounds.size()));
  for (const CBack& b : r.backgrounds) WriteLayer(s, b);
  s.WriteBoolean(r.views_enabled);
  s.WriteInteger(int32_t(r.views.size()));
  for (const CView& v : r.views) WriteView(s, v);
  s.WriteInteger(int32_t(rs.active.size()));
  for (const auto& i : rs.active) WriteInstanceState(s, *i);
  s.WriteInteger(int32_t(rs.inactive.size()));
  for (const auto& i : rs.inactive) WriteInstanceState(s, *i);
  s.WriteInteger(int32_t(r.tiles.size()));
  for (const RTile& t : r.tiles) WriteTile(s, t);
}

void WriteSavedGame(CStream& s) {
  const RuntimeState& rt = Runtime();
  s.WriteInteger(kSavedGameVersion);
  s.WriteInteger(rt.game ? rt.game->game_id : 0);
  s.WriteInteger(rt.room ? rt.room->index : -1);
  s.WriteInteger(rt.transition_kind);
  s.WriteInteger(rt.score);
  s.WriteInteger(rt.lives);
  s.WriteReal(rt.health);
  s.WriteInteger(rt.cursor_sprite);
  s.WriteInteger(rt.step_counter);
  s.WriteBoolean(rt.automatic_draw);
  GlobalVariables::Save(s);
  const auto& states = RoomStates();
  s.WriteInteger(int32_t(states.size()));
  for (const auto& st : states) {
    s.WriteBoolean(st != nullptr);
    if (st) WriteRoomState(s, *st);
  }
  s.WriteInteger(RunningRoom::LastInstanceId());
  s.WriteInteger(RunningRoom::LastTileId());
}

// ---- save and load ----

void SaveGame(const std::string& name) {
  if (SecureMode() && HasFolder(name)) {
    Fail("In secure mode you cannot save game to file " + name);
    return;
  }
  CStream s;
  WriteSavedGame(s);
  if (!WriteFileReplacing(platform::ResolvePath(name), s)) Fail("Failed to save game to file " + name);
}

void LoadGame(const std::string& name) {
  if (!Runtime().game) return;
  const std::string path = platform::ResolvePath(name);
  if (path.empty() || !platform::FileExists(path)) return;
  CStream s;
  if (!s.LoadFromFile(path)) {
    Fail("Failed to load game from file " + name);
    return;
  }
  LoadSavedGame(s, name);
}

void LoadSavedGame(CStream& s, const std::string& name) {
  RuntimeState& rt = Runtime();
  if (!rt.game) return;
  LoadedGame g;
  try {
    if (s.ReadInteger() != kSavedGameVersion) {
      Fail("Cannot load game saved with other version.");
      return;
    }
    if (s.ReadInteger() != rt.game->game_id) {
      Fail("This is a save file for a different game!");
      return;
    }
    ReadBody(s, *rt.game, g);
  } catch (const std::exception&) {
    // Damaged or truncated data (or more than memory allows): nothing was changed yet.
    Fail("Failed to load game from file " + name);
    return;
  }
  Commit(g);
}

KV_REGISTRATION void RegisterSavedGameFunctions() {
  AddFunction(
      "game_save", [](CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) { SaveGame(a[0].String()); }, 1);
  AddFunction(
      "game_load",
      [](CInstanceBase*, CInstanceBase*, int32_t, RValue&, RValue* a) {
        RuntimeState& rt = Runtime();
        rt.pending_load_file = a[0].String();
        rt.pending_room = kRoomLoad;
      },
      1);
}

}  // namespace kv
