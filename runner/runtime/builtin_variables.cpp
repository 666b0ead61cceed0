/*
 * Registers the script language's built-in variables, each as a name with a getter lambda and, for
 * writable ones, a setter lambda that read or write runner state. Game-wide entries read the
 * running room's record, the game data, the shared input record and the runtime state. Instance
 * entries treat the accessed base as a CInstance and use its fields or its setters. Setters round
 * numbers half to even, and a flag counts as true when it rounds to 1 or more.
 * RegisterBuiltinVariables adds the argument variables first, then the globals, then the instance
 * variables, so the table holds them in that order.
 */
#include "base/outside.h"
#include "runtime/builtin_variables.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "base/secure_mode.h"
#include "platform/path_service.h"
#include "resources/background.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/sprite.h"
#include "runtime/events.h"
#include "runtime/game_loop.h"
#include "runtime/instance.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "script/errors.h"
#include "script/function_table.h"
#include "script/variables.h"

namespace kv {
namespace {

using Get = BuiltinGetter;
using Set = BuiltinSetter;

// Rounds half to even before narrowing: 2.5 becomes 2, 3.5 becomes 4 and -0.5 becomes 0.
int32_t Int(const RValue& v) { return int32_t(RoundHalfEven(v.Real())); }
// Rounding comes first, so 0.5 rounds to 0 and is false, 0.6 rounds to 1 and is true, and every
// negative value is false.
bool Flag(const RValue& v) { return RoundHalfEven(v.Real()) >= 1; }
double B(bool b) { return b ? 1.0 : 0.0; }

// Every instance accessor goes through this cast, so the base handed to an instance variable is
// treated as a CInstance.
CInstance* Inst(CInstanceBase* b) { return static_cast<CInstance*>(b); }
RunningRoom* Room() { return Runtime().room; }
// Null when no room is running; ROOM_GETTER and ROOM_SETTER test this result before they touch the
// record.
CRoom* RoomRec() { return Runtime().room ? &Runtime().room->room : nullptr; }

// An index outside 0..n-1 selects element 0.
int32_t Elem(int32_t index, int32_t n) { return index >= 0 && index < n ? index : 0; }

// With no setter given, the variable is registered without one, as for room_first, fps and the
// bbox_* values.
void Add(const char* name, Get g, Set s = nullptr) { BuiltinVariableTable::Add(name, g, s); }

// Null when sprite_index names no sprite; the sprite_* getters then yield 0.
const CSprite* SpriteOf(CInstanceBase* self) {
  return Runtime().game->sprites.Get(Inst(self)->sprite_index);
}

// The local date and time, read as one value (local seconds counted as if UTC) so that a
// replay gives back the same date wherever it runs.
std::tm LocalNow() {
  // Wall-clock seconds, which are split into local calendar fields on the next lines.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm and does not use the shared static buffer of localtime.
  localtime_r(&t, &tm);
  // timegm reads the local fields as if they were UTC, so the whole local date becomes one number,
  // and that number goes through outside::Read keyed 'd'.
  const std::time_t local = std::time_t(outside::Read('d', double(timegm(&tm))));
  // gmtime_r splits that number again without applying any zone, so the fields come back as local
  // ones: 14:30 local time stays 14:30.
  gmtime_r(&local, &tm);
  return tm;
}

// Ignores self and index, stores the expression as a real and always reports success.
#define GETTER(expr) [](CInstanceBase* self, int32_t index, RValue& r) -> bool { (void)self; (void)index; r.SetReal(double(expr)); return true; }
// Binds rm to the running room's record and yields 0 when no room runs; the expression may use
// index to pick a layer or a view.
#define ROOM_GETTER(expr) [](CInstanceBase*, int32_t index, RValue& r) -> bool { (void)index; CRoom* rm = RoomRec(); r.SetReal(rm ? double(expr) : 0.0); return true; }
// Runs stmt with rm and v in scope only while a room runs; with no room the write is dropped but
// success is still reported.
#define ROOM_SETTER(stmt) [](CInstanceBase*, int32_t index, const RValue& v) -> bool { (void)index; CRoom* rm = RoomRec(); if (rm) { stmt; } return true; }
// Binds i to the accessed instance; the array index is ignored, so x[3] reads x.
#define INST_GETTER(expr) [](CInstanceBase* self, int32_t, RValue& r) -> bool { CInstance* i = Inst(self); r.SetReal(double(expr)); return true; }
// Runs stmt with i and v in scope; the index is ignored, as in the getter.
#define INST_SETTER(stmt) [](CInstanceBase* self, int32_t, const RValue& v) -> bool { CInstance* i = Inst(self); stmt; return true; }

KV_REGISTRATION void RegisterGlobals() {
  // Reads -1 when no room runs; a write passes the rounded value to GotoRoom, which carries out
  // the switch.
  Add("room", GETTER(Room() ? Room()->index : -1), [](CInstanceBase*, int32_t, const RValue& v) {
    GotoRoom(Int(v));
    return true;
  });
  // The first and the last entry of the game's room order, or -1 when the order is empty.
  Add("room_first", GETTER(Runtime().game->room_order.empty() ? -1 : Runtime().game->room_order.front()));
  Add("room_last", GETTER(Runtime().game->room_order.empty() ? -1 : Runtime().game->room_order.back()));
  Add("transition_kind", GETTER(Runtime().transition_kind),
      [](CInstanceBase*, int32_t, const RValue& v) { Runtime().transition_kind = Int(v); return true; });
  Add("transition_steps", GETTER(Runtime().transition_steps), [](CInstanceBase*, int32_t, const RValue& v) {
    int32_t n = Int(v);
    // Keeps at least one step: writing 0 or -5 stores 1.
    Runtime().transition_steps = n < 1 ? 1 : n;
    return true;
  });
  Add("score", GETTER(Runtime().score), [](CInstanceBase*, int32_t, const RValue& v) {
    Runtime().score = Int(v);
    return true;
  });
  Add("lives", GETTER(Runtime().lives), [](CInstanceBase*, int32_t, const RValue& v) {
    const int32_t old = Runtime().lives;
    Runtime().lives = Int(v);
    // The no-more-lives event fires only when lives drops from 1 or more to 0 or less: 1 to 0
    // fires, while 0 to -1 and 3 to 2 do not.
    if (old >= 1 && Runtime().lives <= 0) PerformOnAll(kEvOther, kOtherNoMoreLives);
    return true;
  });
  Add("health", GETTER(Runtime().health), [](CInstanceBase*, int32_t, const RValue& v) {
    const double old = Runtime().health;
    Runtime().health = v.Real();
    // Health is stored without rounding; the event fires only on a drop from above 0 to 0 or
    // below, so 0.5 to 0 fires and 0 to -10 does not.
    if (old > 0 && Runtime().health <= 0) PerformOnAll(kEvOther, kOtherNoMoreHealth);
    return true;
  });
  Add("game_id", GETTER(Runtime().game->game_id));
  Add("working_directory", [](CInstanceBase*, int32_t, RValue& r) {
    char buf[4096];
    // When getcwd fails, for instance on a path longer than the 4096-byte buffer, the variable
    // reads as an empty string.
    r.SetString(getcwd(buf, sizeof buf) ? buf : "");
    return true;
  });
  Add("temp_directory", [](CInstanceBase*, int32_t, RValue& r) {
    r.SetString(Runtime().temp_directory);
    return true;
  });
  Add("program_directory", [](CInstanceBase*, int32_t, RValue& r) {
    const std::string& dir = Runtime().program_directory;
    // An empty program_directory falls back to the executable's directory from the platform path
    // service.
    r.SetString(dir.empty() ? platform::ExecutableDir() : dir);
    return true;
  });
  Add("instance_count", GETTER(Room() ? Room()->active.size() : 0));
  Add("instance_id", [](CInstanceBase*, int32_t index, RValue& r) {
    RunningRoom* room = Room();
    // The index picks from the active list in its current order; an index outside 0..size-1, or no
    // running room, gives -4.
    r.SetReal(room && index >= 0 && size_t(index) < room->active.size() ? room->active[index]->id : -4);
    return true;
  });
  Add("room_width", ROOM_GETTER(rm->width));
  Add("room_height", ROOM_GETTER(rm->height));
  Add("room_caption", [](CInstanceBase*, int32_t, RValue& r) {
    r.SetString(RoomRec() ? RoomRec()->caption : "");
    return true;
  }, ROOM_SETTER(rm->caption = v.String()));
  Add("room_speed", ROOM_GETTER(rm->speed), [](CInstanceBase*, int32_t, const RValue& v) {
    int32_t n = Int(v);
    // A value that rounds to 0 or less, such as 0.4, is reported through ReportRuntimeError and
    // the speed is left unchanged.
    if (n <= 0) {
      ReportRuntimeError("Trying to set the room speed to a value <= 0.", false);
      return true;
    }
    if (RoomRec()) RoomRec()->speed = n;
    return true;
  });
  Add("room_persistent", ROOM_GETTER(B(rm->persistent)), ROOM_SETTER(rm->persistent = Flag(v)));
  Add("background_color", ROOM_GETTER(rm->background_colour), ROOM_SETTER(rm->background_colour = Int(v)));
  Add("background_showcolor", ROOM_GETTER(B(rm->show_background_colour)),
      ROOM_SETTER(rm->show_background_colour = Flag(v)));
// Picks the room's background layer by the accessed index, and any index outside 0..7 selects
// layer 0, so background_x[9] reads layer 0.
#define LAYER rm->backgrounds[Elem(index, 8)]
  Add("background_visible", ROOM_GETTER(B(LAYER.visible)), ROOM_SETTER(LAYER.visible = Flag(v)));
  Add("background_foreground", ROOM_GETTER(B(LAYER.foreground)), ROOM_SETTER(LAYER.foreground = Flag(v)));
  Add("background_index", ROOM_GETTER(LAYER.index), ROOM_SETTER(LAYER.index = Int(v)));
  Add("background_x", ROOM_GETTER(LAYER.x), ROOM_SETTER(LAYER.x = v.Real()));
  Add("background_y", ROOM_GETTER(LAYER.y), ROOM_SETTER(LAYER.y = v.Real()));
  Add("background_width", [](CInstanceBase*, int32_t index, RValue& r) {
    CRoom* rm = RoomRec();
    // The size comes from the background resource that the layer's index names; it is 0 with no
    // room or when that index names no background.
    const CBackground* b = rm ? Runtime().game->backgrounds.Get(LAYER.index) : nullptr;
    r.SetReal(b ? b->Width() : 0);
    return true;
  });
  Add("background_height", [](CInstanceBase*, int32_t index, RValue& r) {
    CRoom* rm = RoomRec();
    const CBackground* b = rm ? Runtime().game->backgrounds.Get(LAYER.index) : nullptr;
    r.SetReal(b ? b->Height() : 0);
    return true;
  });
  Add("background_htiled", ROOM_GETTER(B(LAYER.htiled)), ROOM_SETTER(LAYER.htiled = Flag(v)));
  Add("background_vtiled", ROOM_GETTER(B(LAYER.vtiled)), ROOM_SETTER(LAYER.vtiled = Flag(v)));
  Add("background_xscale", ROOM_GETTER(LAYER.xscale), ROOM_SETTER(LAYER.xscale = v.Real()));
  Add("background_yscale", ROOM_GETTER(LAYER.yscale), ROOM_SETTER(LAYER.yscale = v.Real()));
  Add("background_hspeed", ROOM_GETTER(LAYER.hspeed), ROOM_SETTER(LAYER.hspeed = v.Real()));
  Add("background_vspeed", ROOM_GETTER(LAYER.vspeed), ROOM_SETTER(LAYER.vspeed = v.Real()));
  Add("background_blend", ROOM_GETTER(LAYER.blend), ROOM_SETTER(LAYER.blend = Int(v)));
  Add("background_alpha", ROOM_GETTER(LAYER.alpha), ROOM_SETTER(LAYER.alpha = v.Real()));
#undef LAYER
  Add("view_enabled", ROOM_GETTER(B(rm->views_enabled)), ROOM_SETTER(rm->views_enabled = Flag(v)));
  // Read-only; it holds the view being drawn, as kept in the runtime state.
  Add("view_current", GETTER(Runtime().view_current));
// Same index rule as the layers: view_xview[12] reads view 0.
#define VIEW rm->views[Elem(index, 8)]
  Add("view_visible", ROOM_GETTER(B(VIEW.visible)), ROOM_SETTER(VIEW.visible = Flag(v)));
  Add("view_xview", ROOM_GETTER(VIEW.xview), ROOM_SETTER(VIEW.xview = Int(v)));
  Add("view_yview", ROOM_GETTER(VIEW.yview), ROOM_SETTER(VIEW.yview = Int(v)));
  Add("view_wview", ROOM_GETTER(VIEW.wview), ROOM_SETTER(VIEW.wview = Int(v)));
  Add("view_hview", ROOM_GETTER(VIEW.hview), ROOM_SETTER(VIEW.hview = Int(v)));
  Add("view_xport", ROOM_GETTER(VIEW.xport), ROOM_SETTER(VIEW.xport = Int(v)));
  Add("view_yport", ROOM_GETTER(VIEW.yport), ROOM_SETTER(VIEW.yport = Int(v)));
  Add("view_wport", ROOM_GETTER(VIEW.wport), ROOM_SETTER(VIEW.wport = Int(v)));
  Add("view_hport", ROOM_GETTER(VIEW.hport), ROOM_SETTER(VIEW.hport = Int(v)));
  Add("view_angle", ROOM_GETTER(VIEW.angle), ROOM_SETTER(VIEW.angle = v.Real()));
  Add("view_hborder", ROOM_GETTER(VIEW.hborder), ROOM_SETTER(VIEW.hborder = Int(v)));
  Add("view_vborder", ROOM_GETTER(VIEW.vborder), ROOM_SETTER(VIEW.vborder = Int(v)));
  Add("view_hspeed", ROOM_GETTER(VIEW.hspeed), ROOM_SETTER(VIEW.hspeed = Int(v)));
  Add("view_vspeed", ROOM_GETTER(VIEW.vspeed), ROOM_SETTER(VIEW.vspeed = Int(v)));
  Add("view_object", ROOM_GETTER(VIEW.object), ROOM_SETTER(VIEW.object = Int(v)));
#undef VIEW
  Add("mouse_x", GETTER(Input().mouse_x));
  Add("mouse_y", GETTER(Input().mouse_y));
  Add("mouse_button", GETTER(Input().mouse_button), [](CInstanceBase*, int32_t, const RValue& v) {
    int32_t b = Int(v);
    // Only 1, 2 and 3 are stored; any other value leaves the button unchanged.
    if (b >= 1 && b <= 3) Input().mouse_button = b;
    return true;
  });
  Add("mouse_lastbutton", GETTER(Input().mouse_lastbutton), [](CInstanceBase*, int32_t, const RValue& v) {
    int32_t b = Int(v);
    if (b >= 1 && b <= 3) Input().mouse_lastbutton = b;
    return true;
  });
  Add("keyboard_key", GETTER(Input().keyboard_key),
      [](CInstanceBase*, int32_t, const RValue& v) { Input().keyboard_key = Int(v); return true; });
  Add("keyboard_lastkey", GETTER(Input().keyboard_lastkey),
      [](CInstanceBase*, int32_t, const RValue& v) { Input().keyboard_lastkey = Int(v); return true; });
  Add("keyboard_lastchar", [](CInstanceBase*, int32_t, RValue& r) {
    r.SetString(Input().keyboard_lastchar);
    return true;
  }, [](CInstanceBase*, int32_t, const RValue& v) {
    // Keeps only the first byte of the written string; an empty string clears the value.
    Input().keyboard_lastchar = v.String().substr(0, 1);
    return true;
  });
  Add("keyboard_string", [](CInstanceBase*, int32_t, RValue& r) {
    r.SetString(Input().keyboard_string);
    return true;
  }, [](CInstanceBase*, int32_t, const RValue& v) {
    Input().keyboard_string = v.String();
    return true;
  });
  Add("cursor_sprite", GETTER(Runtime().cursor_sprite),
      [](CInstanceBase*, int32_t, const RValue& v) { Runtime().cursor_sprite = Int(v); return true; });
  Add("show_score", GETTER(B(Runtime().show_score)), [](CInstanceBase*, int32_t, const RValue& v) {
    Runtime().show_score = Flag(v);
    // Any write, even of the current value, also sets score_shown_set, which nothing here clears;
    // show_lives and show_health follow the same pattern.
    Runtime().score_shown_set = true;
    return true;
  });
  Add("show_lives", GETTER(B(Runtime().show_lives)), [](CInstanceBase*, int32_t, const RValue& v) {
    Runtime().show_lives = Flag(v);
    Runtime().lives_shown_set = true;
    return true;
  });
  Add("show_health", GETTER(B(Runtime().show_health)), [](CInstanceBase*, int32_t, const RValue& v) {
    Runtime().show_health = Flag(v);
    Runtime().health_shown_set = true;
    return true;
  });
  Add("caption_score", [](CInstanceBase*, int32_t, RValue& r) { r.SetString(Runtime().caption_score); return true; },
      [](CInstanceBase*, int32_t, const RValue& v) { Runtime().caption_score = v.String(); return true; });
  Add("caption_lives", [](CInstanceBase*, int32_t, RValue& r) { r.SetString(Runtime().caption_lives); return true; },
      [](CInstanceBase*, int32_t, const RValue& v) { Runtime().caption_lives = v.String(); return true; });
  Add("caption_health", [](CInstanceBase*, int32_t, RValue& r) { r.SetString(Runtime().caption_health); return true; },
      [](CInstanceBase*, int32_t, const RValue& v) { Runtime().caption_health = v.String(); return true; });
  // Like the date in LocalNow, fps and current_time pass through outside::Read, each under its own
  // key.
  Add("fps", GETTER(outside::Read('f', Runtime().fps)));
  // steady_clock counts from an unspecified epoch, so this is a count of milliseconds that is only
  // meaningful as a difference between two readings.
  Add("current_time", GETTER(outside::Read('t', double(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now().time_since_epoch()).count()))));
  // Each current_* read calls LocalNow again; tm_year counts from 1900, and tm_mon and tm_wday
  // count from 0, so month runs 1..12 and weekday 1..7, with Sunday as 1.
  Add("current_year", GETTER(LocalNow().tm_year + 1900));
  Add("current_month", GETTER(LocalNow().tm_mon + 1));
  Add("current_day", GETTER(LocalNow().tm_mday));
  Add("current_weekday", GETTER(LocalNow().tm_wday + 1));
  Add("current_hour", GETTER(LocalNow().tm_hour));
  Add("current_minute", GETTER(LocalNow().tm_min));
  Add("current_second", GETTER(LocalNow().tm_sec));
  // The event_* variables read the event currently being performed and have no setters.
  Add("event_type", GETTER(CurrentEvent().kind));
  Add("event_number", GETTER(CurrentEvent().number));
  Add("event_object", GETTER(CurrentEvent().object));
  Add("event_action", GETTER(CurrentEvent().action));
  Add("secure_mode", GETTER(B(SecureMode())));
  Add("debug_mode", GETTER(B(Runtime().game->debug_mode)));
  // The error variables are added here, so in table order they come between debug_mode and the
  // version constant.
  RegisterErrorVariables();
  Add("korvane_version", GETTER(800));
}

KV_REGISTRATION void RegisterInstanceVariables() {
  // x and y are written through SetPosition with the other coordinate unchanged, so each write is
  // one whole position change rather than a bare field store.
  Add("x", INST_GETTER(i->x), INST_SETTER(i->SetPosition(v.Real(), i->y)));
  Add("y", INST_GETTER(i->y), INST_SETTER(i->SetPosition(i->x, v.Real())));
  Add("xprevious", INST_GETTER(i->xprevious), INST_SETTER(i->xprevious = v.Real()));
  Add("yprevious", INST_GETTER(i->yprevious), INST_SETTER(i->yprevious = v.Real()));
  Add("xstart", INST_GETTER(i->xstart), INST_SETTER(i->xstart = v.Real()));
  Add("ystart", INST_GETTER(i->ystart), INST_SETTER(i->ystart = v.Real()));
  // Speed and direction go through the instance's setters, unlike friction and gravity, which are
  // plain stores.
  Add("hspeed", INST_GETTER(i->hspeed), INST_SETTER(i->SetHSpeed(v.Real())));
  Add("vspeed", INST_GETTER(i->vspeed), INST_SETTER(i->SetVSpeed(v.Real())));
  Add("direction", INST_GETTER(i->direction), INST_SETTER(i->SetDirection(v.Real())));
  Add("speed", INST_GETTER(i->speed), INST_SETTER(i->SetSpeed(v.Real())));
  Add("friction", INST_GETTER(i->friction), INST_SETTER(i->friction = v.Real()));
  Add("gravity", INST_GETTER(i->gravity), INST_SETTER(i->gravity = v.Real()));
  Add("gravity_direction", INST_GETTER(i->gravity_direction), INST_SETTER(i->gravity_direction = v.Real()));
  Add("object_index", INST_GETTER(i->object_index));
  Add("id", INST_GETTER(i->id));
  Add("alarm",
      [](CInstanceBase* self, int32_t index, RValue& r) {
        // An alarm index outside 0..kAlarmCount-1 selects alarm 0, so alarm[-1] reads alarm 0;
        // writes round the value half to even.
        r.SetReal(Inst(self)->GetAlarm(Elem(index, kAlarmCount)));
        return true;
      },
      [](CInstanceBase* self, int32_t index, const RValue& v) {
        Inst(self)->SetAlarm(Elem(index, kAlarmCount), Int(v));
        return true;
      });
  Add("solid", INST_GETTER(B(i->solid)), INST_SETTER(i->solid = Flag(v)));
  Add("visible", INST_GETTER(B(i->visible)), INST_SETTER(i->visible = Flag(v)));
  Add("persistent", INST_GETTER(B(i->persistent)), INST_SETTER(i->persistent = Flag(v)));
  Add("depth", INST_GETTER(i->depth), INST_SETTER(i->depth = v.Real()));
  Add("bbox_left", INST_GETTER(i->bbox_left));
  Add("bbox_right", INST_GETTER(i->bbox_right));
  Add("bbox_top", INST_GETTER(i->bbox_top));
  Add("bbox_bottom", INST_GETTER(i->bbox_bottom));
  Add("sprite_index", INST_GETTER(i->sprite_index), INST_SETTER(i->SetSprite(Int(v))));
  Add("image_index", INST_GETTER(i->image_index), INST_SETTER(i->image_index = v.Real()));
  // Reads -1 while image_speed is nonzero, otherwise the frame. Writing a negative value sets
  // speed 1; writing 3 sets image_index to 3 and speed to 0, so a later read gives 3.
  Add("image_single", INST_GETTER(i->image_speed != 0 ? -1.0 : i->image_index), INST_SETTER({
        if (v.Real() < 0) {
          i->image_speed = 1;
        } else {
          i->image_index = v.Real();
          i->image_speed = 0;
        }
      }));
  // Read-only; the frame count comes from the instance.
  Add("image_number", INST_GETTER(i->ImageCount()));
  Add("sprite_width", [](CInstanceBase* self, int32_t, RValue& r) {
    const CSprite* s = SpriteOf(self);
    // Scaled by the instance's image scale, so a 32-pixel sprite with xscale -2 reads as -64; with
    // no sprite the value is 0.
    r.SetReal(s ? s->Width() * Inst(self)->image_xscale : 0);
    return true;
  });
  Add("sprite_height", [](CInstanceBase* self, int32_t, RValue& r) {
    const CSprite* s = SpriteOf(self);
    r.SetReal(s ? s->Height() * Inst(self)->image_yscale : 0);
    return true;
  });
  Add("sprite_xoffset", [](CInstanceBase* self, int32_t, RValue& r) {
    const CSprite* s = SpriteOf(self);
    // The origin is scaled the same way: origin 16 with xscale 0.5 reads as 8.
    r.SetReal(s ? s->x_origin * Inst(self)->image_xscale : 0);
    return true;
  });
  Add("sprite_yoffset", [](CInstanceBase* self, int32_t, RValue& r) {
    const CSprite* s = SpriteOf(self);
    r.SetReal(s ? s->y_origin * Inst(self)->image_yscale : 0);
    return true;
  });
  Add("image_xscale", INST_GETTER(i->image_xscale), INST_SETTER(i->SetXScale(v.Real())));
  Add("image_yscale", INST_GETTER(i->image_yscale), INST_SETTER(i->SetYScale(v.Real())));
  Add("image_angle", INST_GETTER(i->image_angle), INST_SETTER(i->SetAngle(v.Real())));
  Add("image_alpha", INST_GETTER(i->image_alpha), INST_SETTER(i->image_alpha = v.Real()));
  Add("image_blend", INST_GETTER(i->image_blend), INST_SETTER(i->image_blend = Int(v)));
  Add("image_speed", INST_GETTER(i->image_speed), INST_SETTER(i->image_speed = v.Real()));
  Add("mask_index", INST_GETTER(i->mask_index), INST_SETTER(i->SetMask(Int(v))));
  // Read-only here; the path is not changed through this variable.
  Add("path_index", INST_GETTER(i->path_index));
  Add("path_position", INST_GETTER(i->path_position), INST_SETTER(i->SetPathPosition(v.Real())));
  Add("path_positionprevious", INST_GETTER(i->path_positionprevious),
      INST_SETTER(i->SetPathPositionPrevious(v.Real())));
  Add("path_speed", INST_GETTER(i->path_speed), INST_SETTER(i->path_speed = v.Real()));
  Add("path_scale", INST_GETTER(i->path_scale), INST_SETTER(i->path_scale = v.Real()));
  Add("path_orientation", INST_GETTER(i->path_orientation), INST_SETTER(i->path_orientation = v.Real()));
  Add("path_endaction", INST_GETTER(i->path_endaction), INST_SETTER(i->path_endaction = Int(v)));
  Add("timeline_index", INST_GETTER(i->timeline_index), INST_SETTER(i->timeline_index = Int(v)));
  Add("timeline_position", INST_GETTER(i->timeline_position), INST_SETTER(i->timeline_position = v.Real()));
  Add("timeline_speed", INST_GETTER(i->timeline_speed), INST_SETTER(i->timeline_speed = v.Real()));
  Add("timeline_running", INST_GETTER(B(i->timeline_running)), INST_SETTER(i->timeline_running = Flag(v)));
  Add("timeline_loop", INST_GETTER(B(i->timeline_loop)), INST_SETTER(i->timeline_loop = Flag(v)));
}

}  // namespace

// Function-local static: built on the first call and then shared by every caller for the rest of
// the run.
InputVariables& Input() {
  static InputVariables v;
  return v;
}

// The argument variables go in first, then the globals, then the instance variables; this order
// fixes their order in the table.
KV_REGISTRATION void RegisterBuiltinVariables() {
  ScriptArguments::RegisterVariables();
  RegisterGlobals();
  RegisterInstanceVariables();
}

}  // namespace kv
