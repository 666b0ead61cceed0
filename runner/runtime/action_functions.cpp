// The action functions of the drag-and-drop actions (action_...): the obsolete ones, the
// motion actions and the main actions on instances, sprites, sounds and rooms. Most
// forward to the functions or operations that other parts of the runner already have; the
// relative flag (argument_relative), which the action executor sets before the call, makes
// values add to the current ones.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "motionplanning/motion_planning.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/sprite.h"
#include "runtime/action_functions.h"
#include "runtime/instance.h"
#include "runtime/instance_functions.h"
#include "runtime/movement_functions.h"
#include "runtime/path_following.h"
#include "runtime/events.h"
#include "runtime/input.h"
#include "base/secure_mode.h"
#include "dialogs/dialogs.h"
#include "platform/path_service.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "base/random.h"
#include "script/arguments.h"
#include "script/errors.h"
#include "script/function_table.h"

namespace kv {
namespace {

using arg::Flag;
constexpr auto I32 = arg::Int32;
constexpr auto R = arg::Real;

// Signature of every registered handler. The order self, other, argc, result, arguments is the
// same order CallId uses when it calls a table entry.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
// Every handler starts with this, so a handler that ignores some of its parameters still compiles
// without warnings.
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

// Reads the shared static flag when called, so it reflects the action that is running now. It must
// not be cached across actions.
bool Relative() { return ScriptArguments::argument_relative; }

// Unchecked downcast. The handlers call it only after testing self for null, and they rely on
// every non-null self being a CInstance.
CInstance* Me(CInstanceBase* self) { return static_cast<CInstance*>(self); }

// A value that the relative flag adds to the current one.
double Rel(double current, double given) { return Relative() ? current + given : given; }

// Calls a built-in function of the table by id with the given arguments.
void CallId(int32_t id, CInstanceBase* self, CInstanceBase* other, RValue* args, int32_t argc, RValue& r) {
  // Cleared first, so an id that was not found leaves an empty result instead of a stale value
  // from the caller.
  r.Clear();
  // A negative id, from a name Find did not locate, skips the call silently.
  if (id >= 0) FunctionTable::Get(id).handler(self, other, argc, r, args);
}

// Forwards to the function of that name; its id is looked up once per call site.
#define Forward(name, ...)                                          \
  do {                                                              \
    static const int32_t forward_id_ = FunctionTable::Find(name);  \
    CallId(forward_id_, __VA_ARGS__);                               \
  } while (0)

// The overloads decide how each argument type of Call becomes an RValue. Numbers become reals
// (int64_t through double), strings become strings, and RValues are assigned as they are.
void Assign(RValue& v, double d) { v.SetReal(d); }
void Assign(RValue& v, int d) { v.SetReal(d); }
void Assign(RValue& v, int64_t d) { v.SetReal(double(d)); }
void Assign(RValue& v, const RValue& d) { v = d; }
void Assign(RValue& v, const std::string& d) { v.SetString(d); }

// Forwards with arguments given as reals or strings.
template <typename... T>
RValue Call(int32_t id, CInstanceBase* self, CInstanceBase* other, T... values) {
  // One slot more than the argument count, so a call with no arguments still declares an array of
  // size 1; a zero-length array is not allowed.
  RValue args[sizeof...(T) + 1];
  // The comma fold runs left to right, so argument k lands in args[k] and n ends as the argument
  // count.
  int32_t n = 0;
  ((Assign(args[n++], values)), ...);
  RValue r;
  CallId(id, self, other, args, n, r);
  return r;
}
// An immediately invoked lambda, so CALL can sit inside expressions. Each expansion is its own
// lambda with its own static id, which is looked up the first time that call site runs. The named
// function must therefore be registered by then.
#define CALL(name, ...) [&]() { static const int32_t call_id_ = FunctionTable::Find(name); return Call(call_id_, __VA_ARGS__); }()

// The name is resolved through the platform path service before the existence test, so relative
// names are checked where the runner would open them.
bool platform_file_exists(const std::string& name) { return platform::FileExists(platform::ResolvePath(name)); }

// Relative coordinates are offset by the instance position only when there is a self. Example:
// relative with x = 100 and a given 5 gives 105. Without self, the given value is used as it is.
double Ox(CInstanceBase* self, double x) { return Relative() && self ? x + Me(self)->x : x; }
double Oy(CInstanceBase* self, double y) { return Relative() && self ? y + Me(self)->y : y; }

// The comparison menu of the "if" actions: 1 smaller, 2 larger, anything else equal.
bool Compare(double current, double given, int64_t op) {
  // Example: op 1 with current 3 and given 5 is true; op 2 is false; op 0 (or any other value)
  // tests for equality.
  if (op == 1) return current < given;
  if (op == 2) return current > given;
  return current == given;
}

// The health bar's colour menus, 0xBBGGRR.
constexpr int32_t kMenuColours[17] = {0,        0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080,
                                      0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0x0000FF,
                                      0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00};

// The particle system that the particle actions share, with its type and emitter slots.
struct ActionParticles {
  // -1 means no system has been created yet, or it was destroyed.
  int32_t system = -1;
  // Type ids for menu slots 0 to 15 (see slot below); -1 marks an empty slot.
  int32_t types[16];
  int32_t emitters[16];
  // Empty runs in the constructor so that the arrays never hold uninitialised ids.
  ActionParticles() { Empty(); }
  void Empty() {
    for (int32_t& t : types) t = -1;
    for (int32_t& e : emitters) e = -1;
  }
};
// One function-local instance, created on first use and shared by the particle actions of all
// instances.
ActionParticles& Parts() {
  static ActionParticles p;
  return p;
}

// Relative placement adds the creating instance's position. Without self, the given position is
// absolute.
void CreateAt(CInstanceBase* self, int32_t object, double x, double y, bool motion, double speed, double direction) {
  if (Relative() && self) {
    x += Me(self)->x;
    y += Me(self)->y;
  }
  // Without motion the instance is created plainly, and speed and direction are ignored.
  if (!motion) {
    CreateInstance(object, x, y);
    return;
  }
  // Speed and direction are set before the create event runs.
  const GameData* g = Runtime().game;
  if (!g || !g->objects.Exists(object)) {
    CreateInstance(object, x, y);  // reports the missing object
    return;
  }
  // The callback captures speed and direction by value. Speed is set before direction.
  CreateInstanceWith(object, x, y, [speed, direction](CInstance& inst) {
    inst.SetSpeed(speed);
    inst.SetDirection(direction);
  });
}

}  // namespace

// Each AddFunction call registers a name, a captureless handler and an argument count. The helper
// lambdas below are static, so the captureless handlers can name them without capturing anything.
KV_REGISTRATION void RegisterActionFunctions() {
  // Obsolete actions: they do nothing.
  for (auto [name, argc] : {std::pair<const char*, int32_t>{"action_draw_font", 1}, {"action_draw_font_old", 6},
                            {"action_fill_color", 1}, {"action_highscore", 0}, {"action_line_color", 1},
                            {"action_path_old", 3}})
    AddFunction(name, HANDLER { UNUSED_ARGS; }, argc);

  // ---- motion ----
  AddFunction("action_move", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    const std::string dirs = a[0].String();
    if (dirs.size() != 9) return ReportRuntimeError("Wrong argument to action_move().", false);
    if (dirs.find('1') == std::string::npos) return;
    CInstance& i = *Me(self);
    i.SetSpeed(Rel(i.speed, R(a[1])));
    size_t k;
    do {
      // dirs is a nine-character string in which '1' marks an allowed cell. Random indices are
      // drawn until one hits a '1', so every allowed cell is equally likely. The loop ends because
      // a '1' was found above.
      k = Random().NextInt(9);
    } while (dirs[k] != '1');
    static const double kDirection[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
    if (k == 4) {
      // Index 4, the middle cell, means stop. It zeroes the speed that was set just before, even a
      // relative one.
      i.SetDirection(0);
      i.SetSpeed(0);
    } else {
      // kDirection maps each other cell to an angle. Example: k = 1 gives 270, k = 7 gives 90, k =
      // 5 gives 0.
      i.SetDirection(kDirection[k]);
    }
  }, 2);
  AddFunction("action_set_motion", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    if (Relative()) {
      // In relative mode both values go to AddMotion together, instead of being added to direction
      // and speed separately.
      i.AddMotion(R(a[0]), R(a[1]));
    } else {
      i.SetDirection(R(a[0]));
      i.SetSpeed(R(a[1]));
    }
  }, 2);
  // Relative adds to the current hspeed. Example: hspeed 2 with a given 3 gives 5.
  AddFunction("action_set_hspeed", HANDLER { UNUSED_ARGS; if (self) Me(self)->SetHSpeed(Rel(Me(self)->hspeed, R(a[0]))); }, 1);
  AddFunction("action_set_vspeed", HANDLER { UNUSED_ARGS; if (self) Me(self)->SetVSpeed(Rel(Me(self)->vspeed, R(a[0]))); }, 1);
  // Direction and strength are each made relative on their own.
  AddFunction("action_set_gravity", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    i.gravity_direction = Rel(i.gravity_direction, R(a[0]));
    i.gravity = Rel(i.gravity, R(a[1]));
  }, 2);
  AddFunction("action_set_friction", HANDLER { UNUSED_ARGS; if (self) Me(self)->friction = Rel(Me(self)->friction, R(a[0])); }, 1);
  // The arguments are copied so that relative mode can rewrite the target point without changing
  // the caller's array. The third argument passes through unchanged.
  AddFunction("action_move_point", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    RValue args[3] = {a[0], a[1], a[2]};
    if (Relative()) {
      args[0].SetReal(R(a[0]) + Me(self)->x);
      args[1].SetReal(R(a[1]) + Me(self)->y);
    }
    Forward("move_towards_point", self, other, args, 3, r);
  }, 3);
  // Both coordinates change in one SetPosition call.
  AddFunction("action_move_to", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    i.SetPosition(Rel(i.x, R(a[0])), Rel(i.y, R(a[1])));
  }, 2);
  AddFunction("action_move_start", HANDLER { UNUSED_ARGS; if (self) Me(self)->SetPosition(Me(self)->xstart, Me(self)->ystart); }, 0);
  // Both grid values are truncated to whole numbers before the move.
  AddFunction("action_move_random", HANDLER { UNUSED_ARGS; if (self) MoveRandom(*Me(self), arg::Whole(a[0]), arg::Whole(a[1])); }, 2);
  AddFunction("action_snap", HANDLER { UNUSED_ARGS; if (self) MoveSnap(*Me(self), arg::Whole(a[0]), arg::Whole(a[1])); }, 2);
  // Menu 0 wraps horizontally, 1 vertically and 2 both. A side wraps only when the instance has
  // moved past it in the direction of its speed. The size used is the first image's size times the
  // scale, not the bounding box, and it is 0 without a sprite.
  AddFunction("action_wrap", HANDLER {
    UNUSED_ARGS;
    if (!self || !Runtime().room) return;
    CInstance& i = *Me(self);
    const CSprite* s = Runtime().game->sprites.Get(i.sprite_index);
    const double w = s ? s->Width() * i.image_xscale : 0, h = s ? s->Height() * i.image_yscale : 0;
    const double rw = Runtime().room->room.width, rh = Runtime().room->room.height;
    const int64_t menu = arg::Whole(a[0]);
    double x = i.x, y = i.y;
    if (menu == 0 || menu == 2) {
      // Example: room width 640, sprite width 32 and scale 1. At x = -5 moving left, the instance
      // goes to 667; at x = 650 moving right, it goes to -22.
      if (i.hspeed < 0 && x < 0) x = rw + x + w;
      else if (i.hspeed > 0 && x >= rw) x = x - rw - w;
    }
    if (menu == 1 || menu == 2) {
      // Same rule as above, using the room height and the scaled sprite height.
      if (i.vspeed < 0 && y < 0) y = rh + y + h;
      else if (i.vspeed > 0 && y >= rh) y = y - rh - h;
    }
    i.SetPosition(x, y);
  }, 1);
  // Negating through SetHSpeed, rather than writing the field, lets the setter update whatever
  // depends on hspeed.
  AddFunction("action_reverse_xdir", HANDLER { UNUSED_ARGS; if (self) Me(self)->SetHSpeed(-Me(self)->hspeed); }, 0);
  AddFunction("action_reverse_ydir", HANDLER { UNUSED_ARGS; if (self) Me(self)->SetVSpeed(-Me(self)->vspeed); }, 0);
  AddFunction("action_move_contact", HANDLER {
    UNUSED_ARGS;
    if (self) MoveContact(*Me(self), R(a[0]), R(a[1]), Flag(a[2]));
  }, 3);
  // The second menu becomes true only when it is exactly 1; any other value gives false.
  AddFunction("action_bounce", HANDLER {
    UNUSED_ARGS;
    if (self) MoveBounce(*Me(self), Flag(a[0]), arg::Whole(a[1]) == 1);
  }, 2);
  // The arguments are reordered for StartPath: a[0] first, a[1] fourth, a[2] last. a[3] becomes a
  // flag that is true when below 0.5, and the fifth and sixth values are fixed at 1 and 0.
  AddFunction("action_path", HANDLER {
    UNUSED_ARGS;
    if (self) StartPath(*Me(self), I32(a[0]), R(a[3]) < 0.5, R(a[1]), 1, 0, I32(a[2]));
  }, 4);
  // Path index -1 with zero values, through the same StartPath call.
  AddFunction("action_path_end", HANDLER { UNUSED_ARGS; if (self) StartPath(*Me(self), -1, false, 0, 1, 0, 0); }, 0);
  // Relative adds to the current position along the path before SetPathPosition applies it.
  AddFunction("action_path_position", HANDLER {
    UNUSED_ARGS;
    if (self) Me(self)->SetPathPosition(Rel(Me(self)->path_position, R(a[0])));
  }, 1);
  AddFunction("action_path_speed", HANDLER { UNUSED_ARGS; if (self) Me(self)->path_speed = Rel(Me(self)->path_speed, R(a[0])); }, 1);
  // Shared by the linear and potential step actions. The target is made relative to the instance
  // when the flag is set, -3 is always passed as the fifth value, and the result is 1 when the
  // step function returns true.
  static constexpr auto step = [](CInstanceBase* self, RValue& r, RValue* a, bool potential) {
    if (!self) return;
    CInstance& i = *Me(self);
    double x = R(a[0]), y = R(a[1]);
    // The comma operator performs both additions under the one condition.
    if (Relative()) x += i.x, y += i.y;
    const bool done = potential ? PotentialStep(i, x, y, R(a[2]), -3, Flag(a[3]))
                                : LinearStep(i, x, y, R(a[2]), -3, Flag(a[3]));
    r.SetReal(done ? 1 : 0);
  };
  AddFunction("action_linear_step", HANDLER { UNUSED_ARGS; step(self, r, a, false); }, 4);
  AddFunction("action_potential_step", HANDLER { UNUSED_ARGS; step(self, r, a, true); }, 4);

  // ---- main actions: instances, sprites, sounds, rooms ----
  AddFunction("action_create_object", HANDLER {
    UNUSED_ARGS;
    CreateAt(self, I32(a[0]), R(a[1]), R(a[2]), false, 0, 0);
  }, 3);
  // Like plain creation, but the speed a[3] and direction a[4] are applied to the new instance.
  AddFunction("action_create_object_motion", HANDLER {
    UNUSED_ARGS;
    CreateAt(self, I32(a[0]), R(a[1]), R(a[2]), true, R(a[3]), R(a[4]));
  }, 5);
  // a[0] to a[3] name candidate objects. When none exist, nothing is created. Otherwise indices
  // are drawn until one names an existing object, so a repeated object is picked proportionally
  // more often. The position is a[4], a[5].
  AddFunction("action_create_object_random", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    if (!g) return;
    bool any = false;
    for (int k = 0; k < 4; ++k) any |= g->objects.Exists(I32(a[k]));
    if (!any) return;
    int32_t k;
    do {
      // This ends because the check above guarantees that at least one candidate exists.
      k = int32_t(Random().NextInt(4));
    } while (!g->objects.Exists(I32(a[k])));
    CreateAt(self, I32(a[k]), R(a[4]), R(a[5]), false, 0, 0);
  }, 6);
  // The flag given to ChangeInstance is true only when the menu is above 0.
  AddFunction("action_change_object", HANDLER {
    UNUSED_ARGS;
    if (self) ChangeInstance(Me(self), I32(a[0]), arg::Whole(a[1]) > 0);
  }, 2);
  AddFunction("action_kill_object", HANDLER { UNUSED_ARGS; if (self) DestroyInstance(Me(self)); }, 0);
  // Relative coordinates apply only when there is a self. Without one, the point is used as given.
  AddFunction("action_kill_position", HANDLER {
    UNUSED_ARGS;
    RValue args[2] = {a[0], a[1]};
    if (Relative() && self) {
      args[0].SetReal(R(a[0]) + Me(self)->x);
      args[1].SetReal(R(a[1]) + Me(self)->y);
    }
    Forward("position_destroy", self, other, args, 2, r);
  }, 2);
  // The scale is applied to both axes, and only when positive. Zero or a negative value keeps the
  // current scale.
  AddFunction("action_set_sprite", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    Me(self)->SetSprite(I32(a[0]));
    if (R(a[1]) > 0) {
      Me(self)->SetXScale(R(a[1]));
      Me(self)->SetYScale(R(a[1]));
    }
  }, 2);
  // A negative subimage keeps the current image_index. The animation speed is always overwritten.
  AddFunction("action_sprite_set", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    i.SetSprite(I32(a[0]));
    if (R(a[1]) >= 0) i.image_index = R(a[1]);
    i.image_speed = R(a[2]);
  }, 3);
  // The mirror menu is applied after the scales, so it flips their signs: 1 flips x, 2 flips y, 3
  // flips both. Example: scale 2 with mirror 1 ends as -2.
  AddFunction("action_sprite_transform", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    i.SetXScale(R(a[0]));
    i.SetYScale(R(a[1]));
    i.SetAngle(R(a[2]));
    const int64_t mirror = arg::Whole(a[3]);
    if (mirror == 1 || mirror == 3) i.SetXScale(-i.image_xscale);
    if (mirror == 2 || mirror == 3) i.SetYScale(-i.image_yscale);
  }, 4);
  AddFunction("action_sprite_color", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    Me(self)->image_blend = I32(a[0]);
    Me(self)->image_alpha = R(a[1]);
  }, 2);
  // False when no game is loaded, as well as for an index with no sound.
  static constexpr auto sound_exists = [](const RValue& v) {
    const GameData* g = Runtime().game;
    return g && g->sounds.Exists(arg::Whole(v));
  };
  // A missing sound reports an error and forwards nothing. Only a[0] is forwarded.
  AddFunction("action_sound", HANDLER {
    UNUSED_ARGS;
    if (!sound_exists(a[0])) return ReportRuntimeError("Trying to play non-existing sound.", false);
    Forward(Flag(a[1]) ? "sound_loop" : "sound_play", self, other, a, 1, r);
  }, 2);
  AddFunction("action_end_sound", HANDLER {
    UNUSED_ARGS;
    if (!sound_exists(a[0])) return ReportRuntimeError("Trying to stop non-existing sound.", false);
    Forward("sound_stop", self, other, a, 1, r);
  }, 1);
  // Unlike playing and stopping, a missing sound just gives 0, without an error.
  AddFunction("action_if_sound", HANDLER {
    UNUSED_ARGS;
    if (!sound_exists(a[0])) return r.SetReal(0);
    Forward("sound_isplaying", self, other, a, 1, r);
  }, 1);
  // The transition kind from a[0] is stored before the room function runs, so the room change that
  // follows uses it. No arguments are forwarded.
  static constexpr auto room = [](std::string_view name, CInstanceBase* self, CInstanceBase* other, RValue& r, RValue* a) {
    Runtime().transition_kind = I32(a[0]);
    Forward(name, self, other, a, 0, r);
  };
  AddFunction("action_previous_room", HANDLER { UNUSED_ARGS; room("room_goto_previous", self, other, r, a); }, 1);
  AddFunction("action_next_room", HANDLER { UNUSED_ARGS; room("room_goto_next", self, other, r, a); }, 1);
  AddFunction("action_current_room", HANDLER { UNUSED_ARGS; room("room_restart", self, other, r, a); }, 1);
  // Here the transition is a[1], and only the room index a[0] is forwarded.
  AddFunction("action_another_room", HANDLER {
    UNUSED_ARGS;
    Runtime().transition_kind = I32(a[1]);
    Forward("room_goto", self, other, a, 1, r);
  }, 2);
  // Asks for the room before the current one (-1 without a room). The result is 1 when that answer
  // is not negative.
  AddFunction("action_if_previous_room", HANDLER {
    UNUSED_ARGS;
    const int32_t here = Runtime().room ? Runtime().room->index : -1;
    r.SetReal(CALL("room_previous", self, other, here).Real() >= 0 ? 1 : 0);
  }, 0);
  AddFunction("action_if_next_room", HANDLER {
    UNUSED_ARGS;
    const int32_t here = Runtime().room ? Runtime().room->index : -1;
    r.SetReal(CALL("room_next", self, other, here).Real() >= 0 ? 1 : 0);
  }, 0);

  // ---- timing, information, game, resources ----
  AddFunction("action_set_alarm", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    const int64_t alarm = arg::Whole(a[1]);
    const int32_t steps = I32(a[0]);
    const int32_t now = i.GetAlarm(alarm);
    i.SetAlarm(alarm, Relative() && now >= 0 ? now + steps : steps);
  }, 2);
  // The screen is redrawn before sleeping only when the flag is set. Only a[0] goes to sleep.
  AddFunction("action_sleep", HANDLER {
    UNUSED_ARGS;
    if (Flag(a[1])) Forward("screen_redraw", self, other, a, 0, r);
    Forward("sleep", self, other, a, 1, r);
  }, 2);
  // This always starts the time line running, at the whole-number position a[1].
  AddFunction("action_set_timeline", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    i.timeline_index = I32(a[0]);
    i.timeline_position = double(arg::Whole(a[1]));
    i.timeline_running = true;
  }, 2);
  // A menu a[2] of 0 means running, and looping is on only for a[3] equal to 1.
  AddFunction("action_timeline_set", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    CInstance& i = *Me(self);
    i.timeline_index = I32(a[0]);
    i.timeline_position = double(arg::Whole(a[1]));
    i.timeline_running = arg::Whole(a[2]) == 0;
    i.timeline_loop = arg::Whole(a[3]) == 1;
  }, 4);
  AddFunction("action_timeline_start", HANDLER { UNUSED_ARGS; if (self) Me(self)->timeline_running = true; }, 0);
  AddFunction("action_timeline_pause", HANDLER { UNUSED_ARGS; if (self) Me(self)->timeline_running = false; }, 0);
  // Stopping differs from pausing by also resetting the position to 0.
  AddFunction("action_timeline_stop", HANDLER {
    UNUSED_ARGS;
    if (!self) return;
    Me(self)->timeline_position = 0;
    Me(self)->timeline_running = false;
  }, 0);
  // Relative adds before rounding to a whole step. Example: position 2 with a given 0.6 gives 3.
  AddFunction("action_set_timeline_position", HANDLER {
    UNUSED_ARGS;
    if (self) Me(self)->timeline_position = double(std::llround(Rel(Me(self)->timeline_position, R(a[0]))));
  }, 1);
  AddFunction("action_set_timeline_speed", HANDLER {
    UNUSED_ARGS;
    if (self) Me(self)->timeline_speed = Rel(Me(self)->timeline_speed, R(a[0]));
  }, 1);
  // The dialog's result is discarded. Input is cleared after it closes so that key and mouse state
  // from the dialog does not reach the game.
  AddFunction("action_message", HANDLER {
    UNUSED_ARGS;
    Forward("show_message", self, other, a, 1, r);
    r.Clear();
    ClearAllInput();
  }, 1);
  AddFunction("action_show_info", HANDLER {
    UNUSED_ARGS;
    Forward("show_info", self, other, a, 0, r);
    ClearAllInput();
  }, 0);
  // The file must exist before the splash is shown. Loop is passed as 1 or 0, and the result is
  // cleared.
  static constexpr auto video = [](CInstanceBase* self, CInstanceBase* other, RValue& r, const RValue& file, bool loop) {
    if (!platform_file_exists(file.String())) {
      ReportRuntimeError("Video file not found (or name too long).", false);
      return;
    }
    CALL("splash_show_video", self, other, file, loop ? 1 : 0);
    r.Clear();
  };
  // A nonzero a[1] means full screen and not in the main window; a nonzero a[2] means loop.
  AddFunction("action_show_video", HANDLER {
    UNUSED_ARGS;
    const bool full = arg::Whole(a[1]) != 0;
    CALL("splash_set_fullscreen", self, other, full ? 1 : 0);
    CALL("splash_set_main", self, other, full ? 0 : 1);
    video(self, other, r, a[0], arg::Whole(a[2]) != 0);
  }, 3);
  AddFunction("action_splash_video", HANDLER { UNUSED_ARGS; video(self, other, r, a[0], Flag(a[1])); }, 2);
  // The file is checked first, and the splash gets 0 as its second value.
  AddFunction("action_splash_text", HANDLER {
    UNUSED_ARGS;
    if (!platform_file_exists(a[0].String())) return ReportRuntimeError("Text file not found.", false);
    CALL("splash_show_text", self, other, a[0], 0);
  }, 1);
  AddFunction("action_splash_image", HANDLER {
    UNUSED_ARGS;
    if (!platform_file_exists(a[0].String())) return ReportRuntimeError("Image file not found.", false);
    CALL("splash_show_image", self, other, a[0], 0);
  }, 1);
  // In secure mode this reports an error and shows nothing.
  static constexpr auto webpage = [](CInstanceBase* self, CInstanceBase* other, const RValue& address) {
    if (SecureMode()) return ReportRuntimeError("In secure mode you cannot open webpages.", false);
    CALL("splash_show_web", self, other, address, 0);
  };
  // Below 0.5 the address goes straight to the splash without the secure-mode test; otherwise it
  // goes through webpage.
  AddFunction("action_splash_web", HANDLER {
    UNUSED_ARGS;
    if (R(a[1]) < 0.5) {
      CALL("splash_show_web", self, other, a[0], 0);
      return;
    }
    webpage(self, other, a[0]);
  }, 2);
  AddFunction("action_webpage", HANDLER { UNUSED_ARGS; webpage(self, other, a[0]); }, 1);
  // where 0 shows in the main window and 2 full screen. The last three menus are inverted: 0
  // enables the close button, stop key or stop click, and any other value disables it.
  AddFunction("action_splash_settings", HANDLER {
    UNUSED_ARGS;
    const int64_t where = arg::Whole(a[1]);
    CALL("splash_set_caption", self, other, a[0]);
    CALL("splash_set_fullscreen", self, other, where == 2 ? 1 : 0);
    CALL("splash_set_main", self, other, where == 0 ? 1 : 0);
    CALL("splash_set_close_button", self, other, arg::Whole(a[2]) == 0 ? 1 : 0);
    CALL("splash_set_stop_key", self, other, arg::Whole(a[3]) == 0 ? 1 : 0);
    CALL("splash_set_stop_mouse", self, other, arg::Whole(a[4]) == 0 ? 1 : 0);
  }, 5);
  AddFunction("action_end_game", HANDLER { UNUSED_ARGS; Forward("game_end", self, other, a, 0, r); }, 0);
  AddFunction("action_restart_game", HANDLER { UNUSED_ARGS; Forward("game_restart", self, other, a, 0, r); }, 0);
  AddFunction("action_save_game", HANDLER { UNUSED_ARGS; Forward("game_save", self, other, a, 1, r); }, 1);
  AddFunction("action_load_game", HANDLER { UNUSED_ARGS; Forward("game_load", self, other, a, 1, r); }, 1);
  // Compares the tail of name with ext, lowering ASCII capitals in name only, so ext must be given
  // in lower case. Example: "Hero.KVSPR" matches ".kvspr".
  static constexpr auto ends_with = [](const std::string& name, std::string_view ext) {
    if (name.size() < ext.size()) return false;
    for (size_t k = 0; k < ext.size(); ++k) {
      char c = name[name.size() - ext.size() + k];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != ext[k]) return false;
    }
    return true;
  };
  // Reports the first failing condition and returns false through the comma expression. Both
  // checks must pass for true.
  static constexpr auto replaceable = [](bool exists, const RValue& file) {
    if (!exists) return ReportRuntimeError("Trying to replace non-existing resource.", false), false;
    if (!platform_file_exists(file.String())) return ReportRuntimeError("File does not exist.", false), false;
    return true;
  };
  // replaceable has already made sure s is not null before s is used below. Files ending in .kvspr
  // replace the whole sprite. Any other file replaces only the images, with a[2] images and the
  // sprite's current origin kept.
  AddFunction("action_replace_sprite", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    const int32_t spr = I32(a[0]);
    const CSprite* s = g ? g->sprites.Get(spr) : nullptr;
    if (!replaceable(s != nullptr, a[1])) return;
    if (ends_with(a[1].String(), ".kvspr")) {
      CALL("sprite_replace_sprite", self, other, spr, a[1]);
      return;
    }
    CALL("sprite_replace", self, other, spr, a[1], I32(a[2]), 1, 0, s->x_origin, s->y_origin);
  }, 3);
  // The current kind and preload are read first and passed back, so that replacing the file keeps
  // them.
  AddFunction("action_replace_sound", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    const int32_t snd = I32(a[0]);
    if (!replaceable(g && g->sounds.Exists(snd), a[1])) return;
    const RValue kind = CALL("sound_get_kind", self, other, snd);
    const RValue preload = CALL("sound_get_preload", self, other, snd);
    CALL("sound_replace", self, other, snd, a[1], kind, preload);
  }, 2);
  // Files ending in .kvbck replace the whole background; any other file goes to background_replace
  // with both extra values at 0.
  AddFunction("action_replace_background", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    const int32_t bg = I32(a[0]);
    if (!replaceable(g && g->backgrounds.Exists(bg), a[1])) return;
    if (ends_with(a[1].String(), ".kvbck")) {
      CALL("background_replace_background", self, other, bg, a[1]);
      return;
    }
    CALL("background_replace", self, other, bg, a[1], 0, 0);
  }, 2);

  // ---- control ----
  AddFunction("action_if_empty", HANDLER {
    UNUSED_ARGS;
    const double x = Ox(self, R(a[0])), y = Oy(self, R(a[1]));
    r = arg::Whole(a[2]) != 0 ? CALL("place_empty", self, other, x, y) : CALL("place_free", self, other, x, y);
  }, 3);
  // The same test as action_if_empty, inverted: 1 when the place test answered below 0.5.
  AddFunction("action_if_collision", HANDLER {
    UNUSED_ARGS;
    const double x = Ox(self, R(a[0])), y = Oy(self, R(a[1]));
    const RValue v = arg::Whole(a[2]) != 0 ? CALL("place_empty", self, other, x, y) : CALL("place_free", self, other, x, y);
    r.SetReal(v.Real() >= 0.5 ? 0 : 1);
  }, 3);
  // Object a[0] is passed last, after the offset position.
  AddFunction("action_if_object", HANDLER {
    UNUSED_ARGS;
    r = CALL("place_meeting", self, other, Ox(self, R(a[1])), Oy(self, R(a[2])), a[0]);
  }, 3);
  // The instance count of a[0] is compared with a[1] using the menu a[2].
  AddFunction("action_if_number", HANDLER {
    UNUSED_ARGS;
    const double n = CALL("instance_number", self, other, a[0]).Real();
    r.SetReal(Compare(n, R(a[1]), arg::Whole(a[2])) ? 1 : 0);
  }, 3);
  // Sides of 1 or fewer always succeed. Otherwise the result is true when a draw from a range of
  // round(1000 × sides) is at most 1000. Example: 6 sides give a range of 6000.
  AddFunction("action_if_dice", HANDLER {
    UNUSED_ARGS;
    const double sides = R(a[0]);
    if (sides <= 1) return r.SetReal(1);
    // The generator draws below 2^32; a larger range is cut there (the odds are nil anyway).
    const double range = std::min(std::round(1000 * sides), 4294967295.0);
    r.SetReal(Random().NextInt(uint32_t(range)) <= 1000 ? 1 : 0);
  }, 1);
  AddFunction("action_if_question", HANDLER {
    UNUSED_ARGS;
    Forward("show_question", self, other, a, 1, r);
    ClearAllInput();
  }, 1);
  // The value itself is the condition result.
  AddFunction("action_if", HANDLER { UNUSED_ARGS; r = a[0]; }, 1);
  // Buttons 1 to 3 count as on when held or just released. Any other menu checks button 0 and
  // returns that result as it is.
  AddFunction("action_if_mouse", HANDLER {
    UNUSED_ARGS;
    const int64_t b = arg::Whole(a[0]);
    if (b >= 1 && b <= 3) {
      const bool on = CALL("mouse_check_button", self, other, b).Real() >= 0.5 ||
                      CALL("mouse_check_button_released", self, other, b).Real() >= 0.5;
      return r.SetReal(on ? 1 : 0);
    }
    r = CALL("mouse_check_button", self, other, 0);
  }, 1);
  AddFunction("action_if_aligned", HANDLER { UNUSED_ARGS; Forward("place_snapped", self, other, a, 2, r); }, 2);
  // All six arguments pass through to script_execute.
  AddFunction("action_execute_script", HANDLER {
    UNUSED_ARGS;
    Forward("script_execute", self, other, a, 6, r);
  }, 6);
  AddFunction("action_inherited", HANDLER { UNUSED_ARGS; Forward("event_inherited", self, other, a, 0, r); }, 0);
  // A string cannot be compared with a number: the result is 0 and an error is reported. Strings
  // compare by std::string::compare, reduced to -1, 0 or 1. Numbers use their difference, and the
  // menu then compares that with 0. Example: 3 and 5 give -2, so op 1 (smaller) is true.
  AddFunction("action_if_variable", HANDLER {
    UNUSED_ARGS;
    if (a[0].IsString() != a[1].IsString()) {
      r.SetReal(0);
      return ReportRuntimeError("Cannot compare arguments.", false);
    }
    double d;
    if (a[0].IsString()) {
      const int c = a[0].String().compare(a[1].String());
      d = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
      d = a[0].Real() - a[1].Real();
    }
    r.SetReal(Compare(d, 0, arg::Whole(a[2])) ? 1 : 0);
  }, 3);
  // Whole numbers below 1e15 in size are drawn without decimals; other numbers with two. Example:
  // 3 gives "3", 2.5 gives "2.50".
  AddFunction("action_draw_variable", HANDLER {
    UNUSED_ARGS;
    std::string text;
    if (a[0].IsString()) {
      text = a[0].String();
    } else if (const double v = a[0].Real(); v == std::floor(v) && std::fabs(v) < 1e15) {
      text = std::to_string(int64_t(v));
    } else {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f", v);
      text = buf;
    }
    CALL("draw_text", self, other, Ox(self, R(a[1])), Oy(self, R(a[2])), text);
  }, 3);

  // ---- score, lives and health ----
  AddFunction("action_set_score", HANDLER {
    UNUSED_ARGS;
    RuntimeState& rt = Runtime();
    rt.score = int32_t(std::llround(Rel(rt.score, R(a[0]))));
  }, 1);
  // The menu in a[1] picks smaller, larger or equal.
  AddFunction("action_if_score", HANDLER { UNUSED_ARGS; r.SetReal(Compare(Runtime().score, R(a[0]), arg::Whole(a[1])) ? 1 : 0); }, 2);
  // The caption a[2] is followed directly by the score, with no separator.
  AddFunction("action_draw_score", HANDLER {
    UNUSED_ARGS;
    CALL("draw_text", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), a[2].String() + std::to_string(Runtime().score));
  }, 3);
  // The background colour always comes from the dialog setting, with a[2] and a[3] as the other
  // colours.
  AddFunction("action_highscore_show", HANDLER {
    UNUSED_ARGS;
    CALL("highscore_set_background", self, other, a[0]);
    CALL("highscore_set_border", self, other, a[1]);
    CALL("highscore_set_colors", self, other, dialogs::HighscoreBackgroundColour(), a[2], a[3]);
    // The font is given as "name,size,bold,italic"; missing parts keep their values.
    std::string spec = a[4].String(), parts[4];
    for (int k = 0, at = 0; k < 4 && at <= int(spec.size()); ++k) {
      // Up to four comma-separated parts are taken, and text after a fourth comma is ignored.
      // Example: "Serif,12,1" gives "Serif", "12", "1" and an empty fourth part.
      const size_t comma = spec.find(',', size_t(at));
      parts[k] = spec.substr(size_t(at), comma == std::string::npos ? std::string::npos : comma - size_t(at));
      if (comma == std::string::npos) break;
      at = int(comma) + 1;
    }
    if (!parts[0].empty()) {
      // An empty size uses the dialog's size. Style adds 1 for bold and 2 for italic; an empty
      // part counts as 0. Example: bold 1 and italic 1 give 3.
      const int32_t size = parts[1].empty() ? dialogs::HighscoreFontSize() : std::atoi(parts[1].c_str());
      const int style = (std::atoi(parts[2].c_str()) != 0 ? 1 : 0) + (std::atoi(parts[3].c_str()) != 0 ? 2 : 0);
      CALL("highscore_set_font", self, other, parts[0], size, style);
    }
    CALL("highscore_show", self, other, Runtime().score);
    ClearAllInput();
  }, 5);
  AddFunction("action_highscore_clear", HANDLER { UNUSED_ARGS; Forward("highscore_clear", self, other, a, 0, r); }, 0);
  // Other event 6 runs for all instances only when lives drop from 1 or more to below 1. Setting 0
  // again while already at 0 does not fire it.
  AddFunction("action_set_life", HANDLER {
    UNUSED_ARGS;
    RuntimeState& rt = Runtime();
    const int32_t old = rt.lives;
    rt.lives = int32_t(std::llround(Rel(rt.lives, R(a[0]))));
    if (old >= 1 && rt.lives < 1) PerformOnAll(kEvOther, 6);
  }, 1);
  AddFunction("action_if_life", HANDLER { UNUSED_ARGS; r.SetReal(Compare(Runtime().lives, R(a[0]), arg::Whole(a[1])) ? 1 : 0); }, 2);
  AddFunction("action_draw_life", HANDLER {
    UNUSED_ARGS;
    CALL("draw_text", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), a[2].String() + std::to_string(Runtime().lives));
  }, 3);
  // Draws one copy of the first image per life, spaced by the sprite width. Nothing is drawn for a
  // missing sprite or for zero or negative lives.
  AddFunction("action_draw_life_images", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    const CSprite* s = g ? g->sprites.Get(I32(a[2])) : nullptr;
    if (!s) return;
    const double x = Ox(self, R(a[0])), y = Oy(self, R(a[1]));
    for (int32_t k = 0; k < Runtime().lives; ++k)
      CALL("draw_sprite_ext", self, other, a[2], 0, x + double(k) * s->Width(), y, 1, 1, 0, 0xFFFFFF, 1);
  }, 3);
  // Other event 9 runs only when health crosses from above 0 to 0 or below.
  AddFunction("action_set_health", HANDLER {
    UNUSED_ARGS;
    RuntimeState& rt = Runtime();
    const double old = rt.health;
    rt.health = Rel(rt.health, R(a[0]));
    if (old > 0 && rt.health <= 0) PerformOnAll(kEvOther, 9);
  }, 1);
  AddFunction("action_if_health", HANDLER { UNUSED_ARGS; r.SetReal(Compare(Runtime().health, R(a[0]), arg::Whole(a[1])) ? 1 : 0); }, 2);
  // Back menu k indexes kMenuColours (entry 0 is 0, and out of range gives 0). Bar 0 runs from
  // 0x0000FF to 0x00FF00 and bar 1 from black to white. Bars 2 to 17 use the single colour
  // kMenuColours[bar-1]. The second-to-last value is 1 when a[4] is above 0.5.
  AddFunction("action_draw_health", HANDLER {
    UNUSED_ARGS;
    const int64_t back = arg::Whole(a[4]), bar = arg::Whole(a[5]);
    const int32_t back_colour = back >= 0 && back < 17 ? kMenuColours[back] : 0;
    int32_t mincol = 0x0000FF, maxcol = 0x00FF00;
    if (bar == 1) mincol = 0x000000, maxcol = 0xFFFFFF;
    else if (bar >= 2 && bar <= 17) mincol = maxcol = kMenuColours[bar - 1];
    CALL("draw_healthbar", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])),
         Runtime().health, back_colour, mincol, maxcol, 0, R(a[4]) > 0.5 ? 1 : 0, 1);
  }, 6);
  // Each show flag is true only for menu 1, and score_shown_set records that the caption settings
  // were given.
  AddFunction("action_set_caption", HANDLER {
    UNUSED_ARGS;
    RuntimeState& rt = Runtime();
    rt.show_score = arg::Whole(a[0]) == 1;
    rt.caption_score = a[1].String();
    rt.show_lives = arg::Whole(a[2]) == 1;
    rt.caption_lives = a[3].String();
    rt.show_health = arg::Whole(a[4]) == 1;
    rt.caption_health = a[5].String();
    rt.score_shown_set = true;
  }, 6);

  // ---- particles ----
  static constexpr auto system = [](CInstanceBase* self, CInstanceBase* other) {
    // When the system is missing or no longer exists, a new one is created and the slots are
    // emptied, because their ids belonged to the old system.
    ActionParticles& p = Parts();
    if (p.system < 0 || CALL("part_system_exists", self, other, p.system).Real() < 0.5) {
      p.system = int32_t(CALL("part_system_create", self, other).Real());
      p.Empty();
    }
    return p.system;
  };
  // Menu values 0 to 15 map to slots; anything else gives -1, which the callers treat as no slot.
  static constexpr auto slot = [](const RValue& v) -> int32_t {
    const int64_t k = arg::Whole(v);
    return k >= 0 && k < 16 ? int32_t(k) : -1;
  };
  // The system is made sure to exist first, then the slot's type is created on first use. An
  // invalid slot gives -1.
  static constexpr auto type = [](CInstanceBase* self, CInstanceBase* other, const RValue& v) -> int32_t {
    const int32_t k = slot(v);
    if (k < 0) return -1;
    system(self, other);
    int32_t& t = Parts().types[k];
    if (t < 0) t = int32_t(CALL("part_type_create", self, other).Real());
    return t;
  };
  // An existing system is kept and gets depth a[0]. Its type and emitter ids are only forgotten
  // here, not destroyed.
  AddFunction("action_partsyst_create", HANDLER {
    UNUSED_ARGS;
    ActionParticles& p = Parts();
    const int32_t s = system(self, other);
    CALL("part_system_depth", self, other, s, a[0]);
    p.Empty();
  }, 1);
  // The slots are emptied even when there was no system, so the next particle action starts
  // afresh.
  AddFunction("action_partsyst_destroy", HANDLER {
    UNUSED_ARGS;
    ActionParticles& p = Parts();
    if (p.system >= 0) CALL("part_system_destroy", self, other, p.system);
    p.system = -1;
    p.Empty();
  }, 0);
  // A missing system is created just to be cleared.
  AddFunction("action_partsyst_clear", HANDLER {
    UNUSED_ARGS;
    CALL("part_particles_clear", self, other, system(self, other));
  }, 0);
  AddFunction("action_parttype_create_old", HANDLER {
    UNUSED_ARGS;
    const int32_t t = type(self, other, a[0]);
    if (t < 0) return;
    CALL("part_type_shape", self, other, t, a[1]);
    CALL("part_type_size", self, other, t, a[2], a[3], 0, 0);
    CALL("part_type_color2", self, other, t, a[4], a[5]);
  }, 6);
  // A sprite a[2] that exists is used for the type; otherwise the shape a[1] is.
  AddFunction("action_parttype_create", HANDLER {
    UNUSED_ARGS;
    const int32_t t = type(self, other, a[0]);
    if (t < 0) return;
    const GameData* g = Runtime().game;
    if (g && g->sprites.Get(I32(a[2]))) CALL("part_type_sprite", self, other, t, a[2], 1, 0, 0);
    else CALL("part_type_shape", self, other, t, a[1]);
    CALL("part_type_size", self, other, t, a[3], a[4], a[5], 0);
  }, 6);
  // Menu 0 picks two changing colours, anything else a mixed colour. Alpha is set in both cases.
  AddFunction("action_parttype_color", HANDLER {
    UNUSED_ARGS;
    const int32_t t = type(self, other, a[0]);
    if (t < 0) return;
    if (arg::Whole(a[1]) == 0) CALL("part_type_color2", self, other, t, a[2], a[3]);
    else CALL("part_type_color_mix", self, other, t, a[2], a[3]);
    CALL("part_type_alpha2", self, other, t, a[4], a[5]);
  }, 6);
  // a[5] is passed negated as the speed increase.
  AddFunction("action_parttype_speed", HANDLER {
    UNUSED_ARGS;
    const int32_t t = type(self, other, a[0]);
    if (t < 0) return;
    CALL("part_type_speed", self, other, t, a[1], a[2], -R(a[5]), 0);
    CALL("part_type_direction", self, other, t, a[3], a[4], 0, 0);
  }, 6);
  AddFunction("action_parttype_life", HANDLER {
    UNUSED_ARGS;
    const int32_t t = type(self, other, a[0]);
    if (t >= 0) CALL("part_type_life", self, other, t, a[1], a[2]);
  }, 3);
  AddFunction("action_parttype_gravity", HANDLER {
    UNUSED_ARGS;
    const int32_t t = type(self, other, a[0]);
    if (t >= 0) CALL("part_type_gravity", self, other, t, a[1], a[2]);
  }, 3);
  // The step and death types are looked up in the slots without creating them. An empty or invalid
  // slot passes -1 with a count of 0.
  AddFunction("action_parttype_secondary", HANDLER {
    UNUSED_ARGS;
    const int32_t t = type(self, other, a[0]);
    if (t < 0) return;
    const int32_t step_slot = slot(a[1]), death_slot = slot(a[3]);
    const int32_t step = step_slot >= 0 ? Parts().types[step_slot] : -1;
    const int32_t death = death_slot >= 0 ? Parts().types[death_slot] : -1;
    CALL("part_type_step", self, other, t, step >= 0 ? R(a[2]) : 0, step);
    CALL("part_type_death", self, other, t, death >= 0 ? R(a[4]) : 0, death);
  }, 5);
  // The slot's emitter is created on first use in the current system. Region a[2] to a[5], shape
  // a[1] and distribution 0 are set on every call.
  AddFunction("action_partemit_create", HANDLER {
    UNUSED_ARGS;
    const int32_t k = slot(a[0]);
    if (k < 0) return;
    const int32_t s = system(self, other);
    int32_t& e = Parts().emitters[k];
    if (e < 0) e = int32_t(CALL("part_emitter_create", self, other, s).Real());
    CALL("part_emitter_region", self, other, s, e, a[2], a[3], a[4], a[5], a[1], 0);
  }, 6);
  // The slot is emptied whether or not an emitter was there.
  AddFunction("action_partemit_destroy", HANDLER {
    UNUSED_ARGS;
    const int32_t k = slot(a[0]);
    if (k < 0) return;
    const int32_t s = system(self, other);
    int32_t& e = Parts().emitters[k];
    if (e >= 0) CALL("part_emitter_destroy", self, other, s, e);
    e = -1;
  }, 1);
  // The system is made sure to exist even when the emitter check then fails. The particle type is
  // created on demand, and a[2] is the count.
  static constexpr auto emit = [](CInstanceBase* self, CInstanceBase* other, RValue* a, bool stream) {
    const int32_t k = slot(a[0]);
    const int32_t s = system(self, other);
    const int32_t e = k >= 0 ? Parts().emitters[k] : -1;
    if (e < 0) return ReportRuntimeError("The particle emitter must first be created.", false);
    const int32_t t = type(self, other, a[1]);
    if (stream) CALL("part_emitter_stream", self, other, s, e, t, a[2]);
    else CALL("part_emitter_burst", self, other, s, e, t, a[2]);
  };
  AddFunction("action_partemit_burst", HANDLER { UNUSED_ARGS; emit(self, other, a, false); }, 3);
  AddFunction("action_partemit_stream", HANDLER { UNUSED_ARGS; emit(self, other, a, true); }, 3);

  // ---- CD and other ----
  AddFunction("action_cd_play", HANDLER { UNUSED_ARGS; Forward("cd_play", self, other, a, 2, r); }, 2);
  AddFunction("action_cd_stop", HANDLER { UNUSED_ARGS; Forward("cd_stop", self, other, a, 0, r); }, 0);
  AddFunction("action_cd_pause", HANDLER { UNUSED_ARGS; Forward("cd_pause", self, other, a, 0, r); }, 0);
  AddFunction("action_cd_resume", HANDLER { UNUSED_ARGS; Forward("cd_resume", self, other, a, 0, r); }, 0);
  AddFunction("action_cd_present", HANDLER { UNUSED_ARGS; Forward("cd_present", self, other, a, 0, r); }, 0);
  AddFunction("action_cd_playing", HANDLER { UNUSED_ARGS; Forward("cd_playing", self, other, a, 0, r); }, 0);
  // The sprite is stored in the runtime state, and a true flag passes 0 to window_set_cursor where
  // false passes -1.
  AddFunction("action_set_cursor", HANDLER {
    UNUSED_ARGS;
    Runtime().cursor_sprite = I32(a[0]);
    CALL("window_set_cursor", self, other, Flag(a[1]) ? 0 : -1);
  }, 2);
  // Menu 1 forces windowed, 2 forces full screen, and any other value toggles the current state.
  AddFunction("action_fullscreen", HANDLER {
    UNUSED_ARGS;
    const int64_t menu = arg::Whole(a[0]);
    const bool full = menu == 1 ? false : menu == 2 ? true : CALL("window_get_fullscreen", self, other).Real() < 0.5;
    CALL("window_set_fullscreen", self, other, full ? 1 : 0);
  }, 1);
  AddFunction("action_snapshot", HANDLER { UNUSED_ARGS; Forward("screen_save", self, other, a, 1, r); }, 1);
  // An a[5] below 0.5 places the effect below, otherwise above. Kind, size and colour pass
  // through.
  AddFunction("action_effect", HANDLER {
    UNUSED_ARGS;
    const double x = Ox(self, R(a[1])), y = Oy(self, R(a[2]));
    if (R(a[5]) < 0.5) CALL("effect_create_below", self, other, a[0], x, y, a[3], a[4]);
    else CALL("effect_create_above", self, other, a[0], x, y, a[3], a[4]);
  }, 6);

  // ---- drawing ----
  AddFunction("action_draw_sprite", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    if (!g || !g->sprites.Get(I32(a[0]))) return ReportRuntimeError("Trying to draw a non-existing sprite.", false);
    double sub = R(a[3]);
    if (sub < 0) sub = self ? Me(self)->image_index : 0;
    CALL("draw_sprite_ext", self, other, a[0], std::floor(sub), Ox(self, R(a[1])), Oy(self, R(a[2])), 1, 1, 0, 0xFFFFFF, 1);
  }, 4);
  // The background must exist. The flag picks tiled drawing, and both paths use scale 1, white and
  // full alpha.
  AddFunction("action_draw_background", HANDLER {
    UNUSED_ARGS;
    const GameData* g = Runtime().game;
    if (!g || !g->backgrounds.Exists(I32(a[0]))) return ReportRuntimeError("Trying to draw a non-existing background.", false);
    const double x = Ox(self, R(a[1])), y = Oy(self, R(a[2]));
    if (Flag(a[3])) CALL("draw_background_tiled_ext", self, other, a[0], x, y, 1, 1, 0xFFFFFF, 1);
    else CALL("draw_background_ext", self, other, a[0], x, y, 1, 1, 0, 0xFFFFFF, 1);
  }, 4);
  AddFunction("action_draw_text", HANDLER {
    UNUSED_ARGS;
    CALL("draw_text", self, other, Ox(self, R(a[1])), Oy(self, R(a[2])), a[0]);
  }, 3);
  AddFunction("action_draw_text_transformed", HANDLER {
    UNUSED_ARGS;
    CALL("draw_text_transformed", self, other, Ox(self, R(a[1])), Oy(self, R(a[2])), a[0], a[3], a[4], a[5]);
  }, 6);
  AddFunction("action_draw_rectangle", HANDLER {
    UNUSED_ARGS;
    CALL("draw_rectangle", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])), Flag(a[4]) ? 1 : 0);
  }, 5);
  AddFunction("action_draw_ellipse", HANDLER {
    UNUSED_ARGS;
    CALL("draw_ellipse", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])), Flag(a[4]) ? 1 : 0);
  }, 5);
  // a[4] fills the first and fourth colour slots and a[5] the second and third. The vertical form
  // below pairs them as the first two and last two.
  AddFunction("action_draw_gradient_hor", HANDLER {
    UNUSED_ARGS;
    CALL("draw_rectangle_color", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])),
         a[4], a[5], a[5], a[4], 0);
  }, 6);
  AddFunction("action_draw_gradient_vert", HANDLER {
    UNUSED_ARGS;
    CALL("draw_rectangle_color", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])),
         a[4], a[4], a[5], a[5], 0);
  }, 6);
  AddFunction("action_draw_ellipse_gradient", HANDLER {
    UNUSED_ARGS;
    CALL("draw_ellipse_color", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])),
         a[4], a[5], 0);
  }, 6);
  AddFunction("action_draw_line", HANDLER {
    UNUSED_ARGS;
    CALL("draw_line", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])));
  }, 4);
  AddFunction("action_draw_arrow", HANDLER {
    UNUSED_ARGS;
    CALL("draw_arrow", self, other, Ox(self, R(a[0])), Oy(self, R(a[1])), Ox(self, R(a[2])), Oy(self, R(a[3])), a[4]);
  }, 5);
  AddFunction("action_color", HANDLER { UNUSED_ARGS; Forward("draw_set_color", self, other, a, 1, r); }, 1);
  // a[0] sets the font and a[1] the horizontal alignment, in two separate calls.
  AddFunction("action_font", HANDLER {
    UNUSED_ARGS;
    CALL("draw_set_font", self, other, a[0]);
    CALL("draw_set_halign", self, other, a[1]);
  }, 2);
}

}  // namespace kv
