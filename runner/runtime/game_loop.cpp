/*
 * Runs the game: starting it, stepping it once per main loop pass at the room's speed, and moving
 * between rooms. StartGame builds the event lists, resets globals, runs library initialization
 * code and enters the first room of the room order. RunMainLoop then calls RunStep, waits, counts
 * frames, presents, and applies any pending room change. Game code never switches rooms directly:
 * GotoRoom and the like only set pending_room, each step phase stops once it is set, and
 * HandlePendingRoomChange acts on it between steps. Rooms keep their running state in g_states
 * across visits, and persistent instances pass from LeaveRoom to EnterRoom through g_carried.
 */
#include "runtime/game_loop.h"

#include "particles/effects.h"
#include "particles/particle_system.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/random.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/room.h"
#include "resources/timeline.h"
#include "resources/trigger.h"
#include "runtime/collision.h"
#include "runtime/events.h"
#include "runtime/input.h"
#include "runtime/instance.h"
#include "runtime/path_following.h"
#include "runtime/room_drawing.h"
#include "runtime/room_state.h"
#include "runtime/runtime_state.h"
#include "runtime/window_state.h"
#include "runtime/saved_game.h"
#include "script/code.h"
#include "script/errors.h"
#include "script/variables.h"
#include "runtime/transitions.h"

namespace kv {
namespace {

// One running room per room index: null until first visited, reset when a non-persistent room is
// left, and otherwise kept so a returning visit finds its instances as they were.
std::vector<std::unique_ptr<RunningRoom>> g_states;
// Copies of the persistent instances of the room being left, held until EnterRoom adds them to the
// next room.
std::vector<std::unique_ptr<CInstance>> g_carried;

// Steady clock, so pacing is unaffected by changes to the wall clock.
int64_t NowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Every instance of the objects that have (kind, number), through their exact lists;
// the list lengths are taken at the start so instances created here wait for the next
// dispatch.
void Dispatch(int32_t kind, int32_t number) {
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  if (!room) return;
  for (int32_t o : GameEventLists().Objects(kind, number)) {
    // A room change asked for by an earlier object's event stops the dispatch for all later
    // objects.
    if (rt.RoomChangePending()) return;
    // Every instance of the exact list shares the object, so the event (found along the
    // parent chain) is looked up once per object.
    int32_t owner = -1;
    const CEvent* e = FindEventInherited(*rt.game, o, kind, number, &owner);
    if (!e) continue;
    const auto& list = room->Exact(o);
    // The second bound in the loops below guards against the list having shrunk while event code
    // ran.
    const size_t n = list.size();
    bool relative = false;
    if (CCode* code = SimpleEventCode(*e, &relative)) {
      // One code action for each instance itself: run as PerformEventOf would run it,
      // with the event's context set once for the whole list.
      const EventContext saved = CurrentEvent();
      for (size_t i = 0; i < n && i < list.size(); ++i) {
        if (rt.RoomChangePending()) break;
        CInstance* inst = list[i];
        if (inst->destroyed) continue;
        // Written again for each instance, so a context left changed by the previous instance's
        // code does not carry over; action 0 is the event's single action.
        CurrentEvent() = EventContext{kind, number, owner, 0};
        RunSimpleEvent(code, relative, inst, inst);
      }
      CurrentEvent() = saved;
      continue;
    }
    for (size_t i = 0; i < n && i < list.size(); ++i) {
      CInstance* inst = list[i];
      if (!inst->destroyed) PerformEventOf(inst, inst, *e, owner, kind, number);
    }
  }
}

// Runs the triggers of one moment (1 before the begin step, 0 before the normal step, 2 before the
// end step): each condition runs on every instance of the objects that have that trigger event,
// and the event is performed where it holds.
void RunTriggers(int32_t moment) {
  RuntimeState& rt = Runtime();
  const GameData& g = *rt.game;
  for (size_t t = 0; t < g.triggers.size(); ++t) {
    const CTrigger* trig = g.triggers[t].get();
    if (!trig || trig->moment != moment || !trig->code) continue;
    const auto& objects = GameEventLists().Objects(kEvTrigger, int32_t(t));
    for (int32_t o : objects) {
      const auto& list = rt.room->Exact(o);
      const size_t n = list.size();
      for (size_t i = 0; i < n && i < list.size(); ++i) {
        CInstance* inst = list[i];
        if (inst->destroyed) continue;
        RValue result;
        // A failing condition is reported and only that instance is skipped; the rest still get
        // their check.
        if (!Run(inst, inst, trig->code.get(), result)) {
          std::string msg = "ERROR in trigger " + trig->name + "\r\n" + RecordedErrorText();
          ClearErrorState();
          ShowError(msg, false);
          continue;
        }
        // Holds only for real results of at least 0.5: 1 fires, 0.4 does not, and a string never
        // does.
        if (result.IsReal() && result.Real() >= 0.5) PerformEvent(inst, inst, o, kEvTrigger, int32_t(t));
      }
    }
  }
}

// Does nothing when a room change is pending or the moment index has no event; the context names
// the moment by its step and the time line by its index.
void RunMoment(CInstance* inst, int32_t timeline, const CTimeLine& tl, size_t m) {
  if (Runtime().RoomChangePending() || m >= tl.moment_events.size() || !tl.moment_events[m]) return;
  EventContext saved = CurrentEvent();
  CurrentEvent() = EventContext{kTimeLineContext, tl.moment_steps[m], timeline, -1};
  ExecuteActionList(*tl.moment_events[m], inst, inst);
  CurrentEvent() = saved;
}

// Advances each running time line by its speed and runs every moment passed over. The scans rely
// on moment_steps being ascending. Forward, moments with steps in [old, new) run: steps {0,5,10},
// position 4, speed 2 gives first 1 and last 2, so only the moment at 5 runs. Backward, steps in
// (new, old] run in decreasing order: position 6, speed -2 gives first 1 and last 0, again the
// moment at 5.
void StepTimeLines() {
  RuntimeState& rt = Runtime();
  auto& active = rt.room->active;
  const size_t n = active.size();
  // The count is taken at the start, so instances created by moments wait for the next step.
  for (size_t i = 0; i < n && i < active.size(); ++i) {
    CInstance* inst = active[i].get();
    if (inst->destroyed || !inst->timeline_running || inst->timeline_speed == 0) continue;
    const CTimeLine* tl = rt.game->timelines.Get(inst->timeline_index);
    if (!tl || tl->MomentCount() == 0) continue;
    const auto& steps = tl->moment_steps;
    const int32_t count = tl->MomentCount();
    const double old = inst->timeline_position;
    if (inst->timeline_speed > 0) {
      auto first_at_least = [&](double p) {
        int32_t k = 0;
        while (k < count && steps[k] < p) ++k;
        return k;
      };
      int32_t first = first_at_least(old);
      inst->timeline_position = old + inst->timeline_speed;
      int32_t last = first_at_least(inst->timeline_position);
      for (int32_t m = first; m < last; ++m) RunMoment(inst, inst->timeline_index, *tl, size_t(m));
      // The wrap happens after the moments have run; a position exactly on the last step does not
      // wrap yet.
      if (inst->timeline_loop && inst->timeline_position > steps[count - 1]) inst->timeline_position = 0;
    } else {
      auto last_at_most = [&](double p) {
        int32_t k = count - 1;
        while (k >= 0 && steps[k] > p) --k;
        return k;
      };
      int32_t first = last_at_most(old);
      inst->timeline_position = old + inst->timeline_speed;
      int32_t last = last_at_most(inst->timeline_position);
      for (int32_t m = first; m > last; --m) RunMoment(inst, inst->timeline_index, *tl, size_t(m));
      // Looping backwards restarts at the last moment's step.
      if (inst->timeline_loop && inst->timeline_position < 0) inst->timeline_position = steps[count - 1];
    }
  }
}

// Counts alarms down only on instances of objects that have that alarm event, in alarm order and
// then object order. A negative alarm is off. Set to 3, it reaches 0 and fires on the third step,
// then drops to -1; set to 0, it drops to -1 without firing.
void StepAlarms() {
  RuntimeState& rt = Runtime();
  for (int32_t a = 0; a < kAlarmCount; ++a) {
    for (int32_t o : GameEventLists().Objects(kEvAlarm, a)) {
      const auto& list = rt.room->Exact(o);
      const size_t n = list.size();
      for (size_t i = 0; i < n && i < list.size(); ++i) {
        CInstance* inst = list[i];
        if (inst->destroyed || inst->alarms[a] < 0) continue;
        if (--inst->alarms[a] == 0) PerformEvent(inst, inst, o, kEvAlarm, a);
      }
    }
  }
}

void ApplyMotion(CInstance* inst) {
  if (inst->friction != 0) {
    const double s = inst->speed;
    // Friction pulls speed toward zero and never across it: speed 0.3 with friction 0.5 gives
    // -0.2, a change of sign, so speed becomes 0.
    const double nv = s > 0 ? s - inst->friction : s + inst->friction;
    if ((s > 0 && nv < 0) || (s < 0 && nv > 0))
      inst->SetSpeed(0);
    else if (s != 0)
      inst->SetSpeed(nv);
  }
  // Gravity adds a motion of its size in its direction, so it accumulates step after step.
  if (inst->gravity != 0) inst->AddMotion(inst->gravity_direction, inst->gravity);
}

// Applies friction and gravity, advances any path (with its end of path event), then moves each
// instance by its speed components.
void StepMotion() {
  auto& active = Runtime().room->active;
  const EventLists& lists = GameEventLists();
  const size_t n = active.size();
  for (size_t i = 0; i < n && i < active.size(); ++i) {
    CInstance* inst = active[i].get();
    ApplyMotion(inst);
    if (PathStep(*inst) && lists.Has(inst->object_index, kEvOther, kOtherEndOfPath))
      PerformOn(inst, kEvOther, kOtherEndOfPath);
    // Moves by hspeed and vspeed as they stand after friction, gravity and the path step.
    inst->SetPosition(inst->x + inst->hspeed, inst->y + inst->vspeed);
  }
}

void StepAnimation() {
  auto& active = Runtime().room->active;
  const EventLists& lists = GameEventLists();
  // Without any object that has the event, no instance needs the look-up (an instance
  // without a sprite reaches its animation's end at every step).
  const bool any_end_event = !lists.Objects(kEvOther, kOtherAnimationEnd).empty();
  const size_t n = active.size();
  for (size_t i = 0; i < n && i < active.size(); ++i) {
    CInstance* inst = active[i].get();
    // The frame advances before the end test, so the end event sees the wrapped index.
    inst->image_index += inst->image_speed;
    const int32_t count = inst->ImageCount();
    // floor(i) >= count exactly when i >= count, count being whole.
    if (inst->image_index >= double(count)) {
      // One subtraction keeps the fraction: 4 frames, index 3.6, speed 0.5 gives 4.1 and then
      // about 0.1.
      inst->image_index -= count;
      // Looked up only for objects that have the event at all.
      if (any_end_event && lists.Has(inst->object_index, kEvOther, kOtherAnimationEnd))
        PerformOn(inst, kEvOther, kOtherAnimationEnd);
    }
  }
}

// Compiles and runs creation code; failures are reported with their heading.
void RunCreationCode(const std::string& text, CInstance* inst, const std::string& what) {
  CCode code(text, CodeKind::kProgram);
  // A compilation failure skips the run entirely; either failure is reported under the heading
  // given by the caller.
  if (!code.Compile()) {
    std::string msg = "COMPILATION ERROR in " + what + "\r" + RecordedErrorText();
    ClearErrorState();
    ShowError(msg, false);
    return;
  }
  RValue result;
  if (!Run(inst, inst, &code, result)) {
    std::string msg = "EXECUTION ERROR in " + what + "\r" + RecordedErrorText();
    ClearErrorState();
    ShowError(msg, false);
  }
}

// Ends the current room: room end (and game end when ending) events, then persistent instances are
// lifted out and the state of a non-persistent room is dropped.
void LeaveRoom(bool ending) {
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  if (!room) return;
  room->RemoveDestroyed();
  // The pending change is cleared for the end events, since events are not performed while a
  // change is pending, and then restored so the change still goes ahead.
  const int32_t saved = rt.pending_room;
  rt.pending_room = kNoRoomChange;
  PerformOnAll(kEvOther, kOtherRoomEnd);
  if (ending) PerformOnAll(kEvOther, kOtherGameEnd);
  rt.pending_room = saved;
  g_carried.clear();
  for (auto& inst : room->active) {
    if (inst->destroyed || !inst->persistent) continue;
    // The copy goes into g_carried, and the original is marked destroyed so a kept room state does
    // not show it.
    auto c = std::make_unique<CInstance>(inst->id, inst->x, inst->y, inst->object_index);
    c->CopyFrom(*inst);
    g_carried.push_back(std::move(c));
    room->MarkDestroyed(inst.get());
  }
  if (!room->room.persistent && room->index >= 0 && size_t(room->index) < g_states.size()) {
    // The world is detached before the room state is freed, so nothing keeps pointing at it.
    SetInstanceWorld(nullptr);
    rt.room = nullptr;
    g_states[size_t(room->index)].reset();
  }
}

// Enters room r (which callers have checked exists): first-visit setup from the room resource,
// carried instances joined, then in order instance creation code with create events, game start,
// room creation code, room start, and the first drawing with its transition.
void EnterRoom(int32_t r, bool first) {
  RuntimeState& rt = Runtime();
  GameData& g = *rt.game;
  rt.pending_room = kNoRoomChange;
  ClearAllInput();  // keys held while the room changed do not act in the new room
  particles::ClearEffects();  // effects belong to the room they were made in
  // Grows the table so index r is valid.
  if (g_states.size() < size_t(r) + 1) g_states.resize(size_t(r) + 1);
  const bool visited = g_states[size_t(r)] != nullptr;
  if (!visited) {
    g_states[size_t(r)] = std::make_unique<RunningRoom>(g);
    g_states[size_t(r)]->CopyFromResource(r, *g.rooms.Get(r));
  }
  RunningRoom* room = g_states[size_t(r)].get();
  rt.room = room;
  SetInstanceWorld(room);
  RegionFromRoom();
  // Only instances already in the room get creation code and create events; carried instances are
  // appended after them.
  const size_t own = room->active.size();
  for (auto& c : g_carried) {
    // A carried instance replaces any instance with the same id that a kept room state still
    // holds, so it never appears twice.
    for (auto& inst : room->active)
      if (inst->id == c->id) room->MarkDestroyed(inst.get());
    // Joining the room adds an instance there, which takes an id from the counter; the
    // carried instance itself keeps the id it had.
    ++RunningRoom::LastInstanceId();
    room->AddExisting(std::move(c));
  }
  g_carried.clear();
  if (!visited) {
    const std::string& room_name = g.rooms.names[size_t(r)];
    for (size_t i = 0; i < own && i < room->active.size(); ++i) {
      CInstance* inst = room->active[i].get();
      if (inst->destroyed) continue;
      if (!inst->creation_code.empty())
        RunCreationCode(inst->creation_code, inst,
                        "creation code for instance " + std::to_string(inst->id) + " in room " + room_name);
      PerformOn(inst, kEvCreate, 0);
    }
  }
  if (first) PerformOnAll(kEvOther, kOtherGameStart);
  if (!visited && !room->room.creation_code.empty())
    RunCreationCode(room->room.creation_code, &TemporaryInstance(), "creation code of room " + g.rooms.names[size_t(r)]);
  PerformOnAll(kEvOther, kOtherRoomStart);
  // A room change asked for by the start events skips drawing; the next room handles the
  // transition.
  if (!rt.RoomChangePending() && rt.automatic_draw) {
    RedrawScreen();
    PlayTransition();
    if (GameLoopHooks().begin_frame) GameLoopHooks().begin_frame();
    rt.transition_kind = 0;
  } else {
    // The new room did not draw: the captured pictures are given up and the kind stays
    // for the next room change.
    DropTransition();
  }
}

}  // namespace

RuntimeState& Runtime() {
  static RuntimeState s;
  return s;
}

std::vector<std::unique_ptr<RunningRoom>>& RoomStates() { return g_states; }

LoopHooks& GameLoopHooks() {
  static LoopHooks h;
  return h;
}

CInstance& TemporaryInstance() {
  static CInstance inst(0, 0, 0, 0);
  return inst;
}


// Must run before StartGame. A fatal error sets the abort request, which stops the main loop at
// its next room change check; particle code falls back to speed 30 and a 640x480 room while no
// room is running.
void InitRuntime(GameData& game) {
  RuntimeState& rt = Runtime();
  rt.game = &game;
  CInstance::SetGame(&game);
  RunningRoom::LastInstanceId() = game.last_instance_id;
  RunningRoom::LastTileId() = game.last_tile_id;
  SetActionHeadingHook(&ActionErrorHeading);
  SetFatalErrorHook([] { Runtime().pending_room = kRoomAbort; });
  particles::ParticleHooks& ph = particles::Hooks();
  ph.room_speed = [] { return Runtime().room ? double(Runtime().room->room.speed) : 30.0; };
  ph.fps = [] { return double(Runtime().fps); };
  ph.room_width = [] { return Runtime().room ? double(Runtime().room->room.width) : 640.0; };
  ph.room_height = [] { return Runtime().room ? double(Runtime().room->room.height) : 480.0; };
}

void RedrawScreen() { RedrawRoom(); }

bool StartGame() {
  RuntimeState& rt = Runtime();
  GameData& g = *rt.game;
  GameEventLists().Build(g);
  GlobalVariables::Reset();
  rt.score = 0;
  rt.lives = -1;
  rt.cursor_sprite = -1;
  rt.step_counter = 0;
  rt.transition_kind = 0;
  // A seed from the options makes the random sequence the same on every run.
  if (rt.options.has_seed)
    Random().seed = rt.options.seed;
  else
    Random().SeedFromClock();
  for (const std::string& text : g.library_init_code) {
    if (text.empty()) continue;
    CCode code(text, CodeKind::kProgram);
    if (!code.Compile()) {
      std::string msg = "COMPILATION ERROR in library initialization code\r" + RecordedErrorText();
      ClearErrorState();
      ShowError(msg, true);
      continue;
    }
    // Each library text runs on a fresh temporary instance; one that fails to compile is skipped
    // and the rest still run.
    CInstance temp(0, 0, 0, 0);
    RValue result;
    RunAndReport(&temp, &temp, &code, result);
  }
  g_states.clear();
  g_states.resize(g.rooms.Count());
  g_carried.clear();
  rt.running = true;
  rt.paused = false;
  // An empty room order gives -1, which fails the existence check below.
  const int32_t first = g.room_order.empty() ? -1 : g.room_order[0];
  if (!g.rooms.Exists(first)) {
    ShowError("Unexisting room number: " + std::to_string(first), true);
    rt.running = false;
    return false;
  }
  EnterRoom(first, true);
  return true;
}

void EndGame() {
  LeaveRoom(true);
  g_states.clear();
  g_carried.clear();
  Runtime().room = nullptr;
  SetInstanceWorld(nullptr);
}

// Only records the request; the room changes in HandlePendingRoomChange after the current step. An
// unknown room aborts the game.
void GotoRoom(int32_t r) {
  RuntimeState& rt = Runtime();
  if (!rt.game->rooms.Exists(r)) {
    ShowError("Unexisting room number: " + std::to_string(r), true);
    rt.pending_room = kRoomAbort;
    return;
  }
  rt.pending_room = r;
}

void HandlePendingRoomChange() {
  RuntimeState& rt = Runtime();
  const int32_t p = rt.pending_room;
  if (p == kNoRoomChange) return;
  // End and abort only stop the loop; the room is not left and no end events run.
  if (p == kRoomEndGame || p == kRoomAbort) {
    rt.running = false;
  } else if (p == kRoomRestart) {
    EndGame();
    StartGame();
  } else if (p == kRoomLoad) {
    // Cleared before loading, so the load starts with no change pending.
    rt.pending_room = kNoRoomChange;
    ClearAllInput();
    LoadGame(rt.pending_load_file);
  } else if (rt.game->rooms.Exists(p)) {
    // The transition captures the old room's picture before leaving it.
    CaptureTransition(rt.transition_kind);
    LeaveRoom(false);
    EnterRoom(p, false);
  } else {
    rt.running = false;
  }
}

// Runs one step in a fixed order: triggers and begin step, time lines, alarms, input events,
// normal step, motion with outside and collision events, end step, then particles, removal of
// destroyed instances, drawing, backgrounds and animation. A room change asked for during any
// phase ends the step there and skips everything after it, drawing included.
void RunStep() {
  // Lists that game code replaced during the last step are no longer walked by anyone.
  GameEventLists().ReleaseRetired();
  ReleaseRetiredActions();
  RuntimeState& rt = Runtime();
  RunningRoom* room = rt.room;
  if (!room) return;
  // A game set to freeze while its window is not active does nothing at all then.
  const bool active = GameWindowActive();
  if (!active && rt.game->settings.freeze_when_inactive) return;
  // The per-step input flags end with the step, however the step ends.
  struct StepInputClear {
    // The destructor runs on every way out of the step, early returns and exceptions included.
    ~StepInputClear() { ClearStepInput(); }
  } step_input_clear;
  HandleSpecialKeys();
  if (!active) ClearAllInput();
  // Recorded before any event, so this step's code sees last step's positions as the previous
  // ones.
  for (auto& inst : room->active) {
    inst->xprevious = inst->x;
    inst->yprevious = inst->y;
    inst->path_positionprevious = inst->path_position;
  }
  RunTriggers(1);
  Dispatch(kEvStep, kStepBegin);
  if (rt.RoomChangePending()) return;
  StepTimeLines();
  if (rt.RoomChangePending()) return;
  StepAlarms();
  if (rt.RoomChangePending()) return;
  KeyboardEvents(&Dispatch);
  if (rt.RoomChangePending()) return;
  JoystickEvents(&Dispatch);
  if (rt.RoomChangePending()) return;
  MouseEvents(&Dispatch);
  if (rt.RoomChangePending()) return;
  RunTriggers(0);
  Dispatch(kEvStep, kStepNormal);
  if (rt.RoomChangePending()) return;
  StepMotion();
  PerformOutsideEvents();
  if (rt.RoomChangePending()) return;
  PerformCollisionEvents();
  if (rt.RoomChangePending()) return;
  RunTriggers(2);
  Dispatch(kEvStep, kStepEnd);
  if (rt.RoomChangePending()) return;
  particles::UpdateAll();
  room->RemoveDestroyed();
  if (rt.automatic_draw) RedrawScreen();
  // Drawing can run code that leaves the room, after which there are no backgrounds to move.
  if (!rt.room) return;
  for (CBack& b : rt.room->room.backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
  // Runs after drawing, so the frame just drawn used the index from before this advance.
  StepAnimation();
  // Wraps around rather than overflowing (a saved game can carry any count).
  rt.step_counter = int32_t(uint32_t(rt.step_counter) + 1u);
}

// A failing step does not end the game: the next pass starts normally, and the failed one
// counts towards a step limit. What failed is still told (the first few times), so that
// faults do not pass unseen.
static void StepFailed(int64_t step, const char* what) {
  RuntimeState& rt = Runtime();
  // A failed step still counts towards the step limit.
  if (rt.options.steps >= 0 && step >= rt.options.steps) rt.running = false;
  static int told = 0;
  constexpr int kTellAtMost = 10;
  // At most ten failures are described; the eleventh prints one notice, and later ones print
  // nothing.
  if (told > kTellAtMost) return;
  // Flushes the game's own output first, so the message appears in order with it.
  std::fflush(stdout);
  if (++told > kTellAtMost)
    std::fprintf(stderr, "kvrun: further failed steps are not shown\n");
  else if (what)
    std::fprintf(stderr, "kvrun: step %lld failed (%s); the game goes on\n", static_cast<long long>(step), what);
  else
    std::fprintf(stderr, "kvrun: step %lld failed; the game goes on\n", static_cast<long long>(step));
}

void RunMainLoop() {
  RuntimeState& rt = Runtime();
  // Applies any change left pending before the first step, such as an abort set while the game
  // started.
  HandlePendingRoomChange();
  int64_t t0 = NowMicros();
  int32_t frames = 0;
  int64_t mark = t0, deadline = t0;
  int64_t steps = 0;
  // Returns when the game stops or is paused.
  while (rt.running && !rt.paused) {
    try {
      RunStep();
      ++steps;
      int64_t t = NowMicros();
      // Keeps the time since the deadline from going negative.
      if (t < deadline) deadline = t;
      // A room speed of zero or less becomes 1, which keeps the division below defined.
      if (rt.room && rt.room->room.speed <= 0) rt.room->room.speed = 1;
      int64_t wait = 0;
      if (!rt.options.headless) {
        const int64_t speed = rt.room ? rt.room->room.speed : 30;
        // Each step gets 1000000 / speed microseconds counted from the previous deadline: at speed
        // 30 that is 33333, so a step that took 10000 waits 23333. Headless runs do not wait at
        // all.
        wait = 1000000 / speed - (t - deadline);
        if (wait < 0) wait = 0;
        if (wait > 1000000) wait = 1000000;
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
      }
      deadline = t + wait;
      if (deadline < mark) mark = deadline;
      // When the deadline enters a new whole second, the frames counted since the mark become the
      // fps figure.
      if (deadline / 1000000 > mark / 1000000) {
        rt.fps = frames;
        frames = 0;
        mark = deadline;
      }
      ++frames;
      // Presenting is skipped while a room change is pending; the new room presents its own first
      // frame.
      if (!rt.RoomChangePending() && rt.automatic_draw && GameLoopHooks().present)
        GameLoopHooks().present();
      HandlePendingRoomChange();
      if (GameLoopHooks().process_messages) GameLoopHooks().process_messages();
      // A negative step limit means there is none.
      if (rt.options.steps >= 0 && steps >= rt.options.steps) rt.running = false;
    } catch (const std::exception& e) {
      // The failed step is counted here, since the increment in the try block may not have been
      // reached.
      StepFailed(++steps, e.what());
    } catch (...) {
      StepFailed(++steps, nullptr);
    }
  }
}

}  // namespace kv
