/*
 * End-to-end checks of the runner's step loop: each test builds a small game with GameBuilder,
 * runs it headless through RunGame for a few steps, and compares what show_debug_message printed
 * on standard output and what was reported on standard error. The tests cover the order of events
 * within a step, destroying and creating inside a step, draw order by depth, parents and with,
 * room changes, triggers, error messages from preparation and from running code, damaged games,
 * persistent instances and fixed seeds. Instance ids in the expected text start at 100001 because
 * GameBuilder::Place pre-increments a counter that starts at 100000.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game_builder.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

// Event kinds as numbers; the second argument of Code picks the sub-event, e.g. for kStep 1 is the
// begin step and 2 the end step, as the expected outputs below bear out.
enum { kCreate = 0, kDestroy = 1, kAlarm = 2, kStep = 3, kOther = 7, kDraw = 8 };

// The output shows one draw before the first step, so two steps print three draws; within a step
// the order is begin step, time line moment, alarm, step, end step, draw, animation end.
TEST(RuntimeGames, EventOrderOfOneStep) {
  GameBuilder b;
  auto tl = std::make_unique<kv::CTimeLine>();
  tl->moment_steps = {0, 1};
  for (int m = 0; m < 2; ++m) {
    tl->moment_events.push_back(std::make_unique<kv::CEvent>());
    tl->moment_events.back()->actions.push_back(
        kvtest::CodeAction("show_debug_message(\"moment " + std::to_string(m) + "\")"));
  }
  b.game.timelines.items.push_back(std::move(tl));
  b.game.timelines.names.push_back("tl");
  int a = b.Object("obj_a");
  // alarm[0] = 1 fires in the first step, while alarm[1] = 0 never fires, which the "never" text
  // checks; the time line at speed 1 runs moment 0 in step 1 and moment 1 in step 2.
  b.Code(a, kCreate, 0,
         "show_debug_message(\"create \" + string(id)); alarm[0] = 1; alarm[1] = 0;"
         "timeline_index = tl; timeline_running = true;");
  b.Code(a, kStep, 1, "show_debug_message(\"begin\")");
  b.Code(a, kAlarm, 0, "show_debug_message(\"alarm0\")");
  b.Code(a, kAlarm, 1, "show_debug_message(\"alarm1 never\")");
  b.Code(a, kStep, 0, "show_debug_message(\"step\")");
  b.Code(a, kStep, 2, "show_debug_message(\"end\")");
  b.Code(a, kDraw, 0, "show_debug_message(\"draw\")");
  b.Code(a, kOther, 7, "show_debug_message(\"animation end\")");
  int r = b.Room("room0");
  b.Place(r, a, 10, 20);
  auto res = RunGame(b.game, 2);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "create 100001\ndraw\n"
            "begin\nmoment 0\nalarm0\nstep\nend\ndraw\nanimation end\n"
            "begin\nmoment 1\nstep\nend\ndraw\nanimation end\n");
}

TEST(RuntimeGames, DestroyedInstancesMoveButGetNoEndStep) {
  GameBuilder b;
  int a = b.Object("obj_a");
  b.Code(a, kCreate, 0, "hspeed = 3;");
  b.Code(a, kStep, 0, "if (x > 10) instance_destroy();");
  b.Code(a, kStep, 2, "show_debug_message(\"end \" + string(x))");
  b.Code(a, kDestroy, 0, "show_debug_message(\"destroy at \" + string(x))");
  int watcher = b.Object("obj_watch");
  // The watcher is placed after obj_a, so its end step runs after obj_a has acted, and the count
  // in step 3 already leaves out the instance destroyed in that step.
  b.Code(watcher, kStep, 2, "show_debug_message(\"count \" + string(instance_number(obj_a)))");
  int r = b.Room("room0");
  b.Place(r, a, 5, 0);
  b.Place(r, watcher, 0, 0);
  auto res = RunGame(b.game, 3);
  EXPECT_EQ(res.status, 0) << res.err;
  // Step 1: x 5 -> 8. Step 2: x 8 -> 11. Step 3: destroyed at 11 (still moves to 14),
  // no end step, and it no longer counts.
  EXPECT_EQ(res.out, "end 8\ncount 1\nend 11\ncount 1\ndestroy at 11\ncount 0\n");
}

// obj_front is placed first, yet depth 10 draws before depth -10; the one step still prints two
// draw blocks, the one before the step and the one in it.
TEST(RuntimeGames, DrawEventsRunDeepestFirstAndCreatedInstancesGetEndStep) {
  GameBuilder b;
  int deep = b.Object("obj_deep");
  b.Obj(deep).depth = 10;
  int front = b.Object("obj_front");
  b.Obj(front).depth = -10;
  int spawned = b.Object("obj_spawned");
  for (int o : {deep, front})
    b.Code(o, kDraw, 0, "show_debug_message(\"draw \" + string(depth))");
  // The instance made in front's step gets its create event and its end step within that same
  // step.
  b.Code(front, kStep, 0, "if (instance_number(obj_spawned) == 0) instance_create(0, 0, obj_spawned)");
  b.Code(spawned, kCreate, 0, "show_debug_message(\"spawned\")");
  b.Code(spawned, kStep, 2, "show_debug_message(\"spawned end step\")");
  int r = b.Room("room0");
  b.Place(r, front, 0, 0);
  b.Place(r, deep, 0, 0);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "draw 10\ndraw -10\n"
            "spawned\nspawned end step\ndraw 10\ndraw -10\n");
}

TEST(RuntimeGames, InheritanceWithAndParents) {
  GameBuilder b;
  int parent = b.Object("obj_parent");
  // obj_child has no step event of its own, so it runs the parent's, which prints its object_index
  // 1.
  int child = b.Object("obj_child", parent);
  int other = b.Object("obj_other");
  b.Code(parent, kStep, 0, "show_debug_message(\"parent step \" + string(object_index))");
  b.Code(child, kCreate, 0, "show_debug_message(\"child create\"); event_inherited();");
  b.Code(parent, kCreate, 0, "show_debug_message(\"parent create \" + string(object_index))");
  // with (obj_parent) visits the child too, so both ids print and instance_number counts 2; with
  // (all) includes the instance running the code.
  b.Code(other, kStep, 0,
         "with (obj_parent) show_debug_message(\"with \" + string(id));"
         "show_debug_message(\"parents \" + string(instance_number(obj_parent)));"
         "with (all) if (object_index == obj_other) show_debug_message(\"self in all\");");
  int r = b.Room("room0");
  b.Place(r, parent, 0, 0);
  b.Place(r, child, 0, 0);
  b.Place(r, other, 0, 0);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "parent create 0\nchild create\nparent create 1\n"
            "parent step 0\nparent step 1\n"
            "with 100001\nwith 100002\nparents 2\nself in all\n");
}

TEST(RuntimeGames, RoomChangeInsideAnEventSkipsTheRestOfTheStep) {
  GameBuilder b;
  int a = b.Object("obj_a");
  // room_goto_next in the begin step skips that step's step event in room0; the room end, room1's
  // creation code and room start follow before the next step.
  b.Code(a, kStep, 1, "show_debug_message(\"begin in \" + string(room)); if (room == room0) room_goto_next();");
  b.Code(a, kStep, 0, "show_debug_message(\"step in \" + string(room))");
  b.Code(a, kOther, 4, "show_debug_message(\"room start \" + string(room))");
  b.Code(a, kOther, 5, "show_debug_message(\"room end \" + string(room))");
  b.Code(a, kOther, 2, "show_debug_message(\"game start\")");
  b.Code(a, kOther, 3, "show_debug_message(\"game end\")");
  int r0 = b.Room("room0");
  int r1 = b.Room("room1", "show_debug_message(\"room1 code\")");
  b.Place(r0, a, 0, 0);
  b.Place(r1, a, 0, 0);
  // The game start event runs only once, in the first room, and the run ends with the room end of
  // the current room followed by the game end.
  auto res = RunGame(b.game, 2);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "game start\nroom start 0\n"
            "begin in 0\nroom end 0\nroom1 code\nroom start 1\n"
            "begin in 1\nstep in 1\n"
            "room end 1\ngame end\n");
}

TEST(RuntimeGames, TriggersFireWhenTheirConditionHolds) {
  GameBuilder b;
  auto t = std::make_unique<kv::CTrigger>();
  t->name = "big x";
  // Moment 0 and constant trig_big for the first trigger; the sub-event numbers of kind 11 below
  // are the trigger positions, 0 for this one and 1 for the broken one.
  t->condition = "return x > 15;";
  t->moment = 0;
  t->constant_name = "trig_big";
  b.game.triggers.push_back(std::move(t));
  auto bad = std::make_unique<kv::CTrigger>();
  bad->name = "broken";
  bad->condition = "return nothere;";
  b.game.triggers.push_back(std::move(bad));
  int a = b.Object("obj_a");
  b.Code(a, kCreate, 0, "hspeed = 5;");
  // The trigger prints exactly once in three steps, with x at 20, and trig_big reads 0, the
  // position of its trigger.
  b.Code(a, 11, 0, "show_debug_message(\"trigger at \" + string(x) + \" \" + string(trig_big))");
  b.Code(a, 11, 1, "show_debug_message(\"never\")");
  int r = b.Room("room0");
  b.Place(r, a, 10, 0);
  auto res = RunGame(b.game, 3);
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "trigger at 20 0\n");
  // The broken condition is reported every step (the error window's text on standard
  // error), without ending the game.
  EXPECT_NE(res.err.find("ERROR in trigger broken\nError in code at line 1:\n"), std::string::npos) << res.err;
}

// Each case breaks one preparation stage, and the run must end with status 1 and that stage's
// message as the last line of standard error.
TEST(RuntimeGames, PreparationFailuresShowTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(GameBuilder&)> setup;
    std::string expected_last_line;
  };
  std::vector<Case> cases = {
      {"bad constant name", [](GameBuilder& b) { b.game.constants = {{"1abc", "3"}}; },
       "Failed to define the constants."},
      {"script that does not compile", [](GameBuilder& b) { b.Script("scr_bad", "x = ;"); },
       "Failed to compile the scripts."},
      {"code action that does not compile",
       [](GameBuilder& b) { b.Code(b.Object("obj"), kStep, 0, "if (x"); },
       "Failed to compile the actions in the objects."},
  };
  for (auto& c : cases) {
    GameBuilder b;
    b.Room("room0");
    c.setup(b);
    auto res = RunGame(b.game, 1);
    EXPECT_EQ(res.status, 1) << c.what;
    // Keeps the substr below from starting before the beginning when standard error is shorter
    // than the message.
    ASSERT_GE(res.err.size(), c.expected_last_line.size() + 1) << c.what;
    EXPECT_EQ(res.err.substr(res.err.size() - c.expected_last_line.size() - 1),
              c.expected_last_line + "\n")
        << c.what << "\n" << res.err;
  }
}

// Two code actions in one step event; the second fails at run time, so the heading names action
// number 2, the first action's output is kept, and the game still ends with status 0.
TEST(RuntimeGames, RunTimeErrorsCarryTheActionHeading) {
  GameBuilder b;
  int a = b.Object("obj_a");
  b.Code(a, kStep, 0, "show_debug_message(\"ok\")");
  b.Code(a, kStep, 0, "y = nothere + 1;");
  int r = b.Room("room0");
  b.Place(r, a, 0, 0);
  auto res = RunGame(b.game, 1);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "ok\n");
  // The two spaces in "of  Step Event" are part of the expected heading.
  EXPECT_NE(res.err.find("ERROR in\naction number 2\nof  Step Event\nfor object obj_a:\n\nError in code"),
            std::string::npos)
      << res.err;
}

}  // namespace

namespace {

TEST(RuntimeGames, DamagedGamesEndCleanly) {
  {
    // The room order names a room that does not exist.
    GameBuilder b;
    b.Room("room0");
    // Room 5 does not exist in a game of one room, so preparation stops with status 1.
    b.game.room_order = {5};
    auto res = RunGame(b.game, 1);
    EXPECT_EQ(res.status, 1);
    EXPECT_NE(res.err.find("Unexisting room number: 5"), std::string::npos) << res.err;
  }
  {
    // Two objects that name each other as parent, and an action for a missing object
    // and a missing function.
    GameBuilder b;
    // obj_a and obj_b name each other as parent; the run still ends, and obj_a's step prints once
    // per step.
    int a = b.Object("obj_a", 1);
    int c = b.Object("obj_b", 0);
    b.Code(a, kStep, 0, "show_debug_message(\"a step\")");
    kv::CAction to_missing = kvtest::CodeAction("show_debug_message(\"never\")");
    // No object 77 exists, so this action prints nothing; the call action with exe_kind 1 and an
    // unknown function is reported on standard error while the game keeps running.
    to_missing.applies_to = 77;
    b.Action(c, kStep, 0, to_missing);
    kv::CAction call;
    call.exe_kind = 1;
    call.function_name = "no_such_function";
    b.Action(c, kStep, 0, call);
    int r = b.Room("room0");
    b.Place(r, a, 0, 0);
    b.Place(r, c, 0, 0);
    auto res = RunGame(b.game, 2);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "a step\na step\n");
    EXPECT_NE(res.err.find("Failed to locate action function no_such_function"), std::string::npos);
  }
}

TEST(RuntimeGames, PersistentInstancesTravelBetweenRooms) {
  GameBuilder b;
  int p = b.Object("obj_keeper");
  b.Obj(p).persistent = true;
  b.Code(p, kCreate, 0, "visits = 0;");
  b.Code(p, kOther, 4, "visits += 1; show_debug_message(\"room \" + string(room) + \" visits \" + string(visits) + \" id \" + string(id));");
  // Each step switches the room, so three steps give four room starts counting the first one, and
  // visits counts up across all of them.
  b.Code(p, kStep, 0, "if (room == room0) room_goto(room1); else if (visits < 3) room_goto(room0);");
  int r0 = b.Room("room0");
  b.Room("room1");
  b.Place(r0, p, 0, 0);
  auto res = RunGame(b.game, 3);
  EXPECT_EQ(res.status, 0) << res.err;
  // The keeper is created once and carried along with its variables and id; re-entering
  // the non-persistent room0 places a fresh copy of its own instance, which the carried
  // one (same id) replaces.
  EXPECT_EQ(res.out,
            "room 0 visits 1 id 100001\nroom 1 visits 2 id 100001\nroom 0 visits 3 id 100001\n"
            "room 1 visits 4 id 100001\n");
}

TEST(RuntimeGames, CarryingAnInstanceUsesUpAnId) {
  GameBuilder b;
  int p = b.Object("obj_keeper");
  b.Obj(p).persistent = true;
  int made = b.Object("obj_made");
  b.Code(made, kCreate, 0, "show_debug_message(\"made \" + string(id));");
  // The keeper switches to room1 in the first step and makes one obj_made in the second, whose id
  // shows how many ids were used before it.
  b.Code(p, kStep, 0, "if (room == room0) room_goto(room1); else instance_create(0, 0, obj_made);");
  int r0 = b.Room("room0");
  b.Room("room1");
  b.Place(r0, p, 0, 0);
  auto res = RunGame(b.game, 2);
  EXPECT_EQ(res.status, 0) << res.err;
  // 100001 is the keeper; carrying it into room1 adds an instance there, which uses up
  // 100002, so the next instance made is 100003.
  EXPECT_EQ(res.out, "made 100003\n");
}

}  // namespace

namespace {

TEST(RuntimeGames, FixedSeedsRepeatARun) {
  GameBuilder b;
  int a = b.Object("obj_a");
  b.Code(a, kStep, 0, "show_debug_message(string(irandom(1000000)) + \" \" + string(random(1)))");
  int r = b.Room("room0");
  b.Place(r, a, 0, 0);
  // Two runs with seed 7 must print the same text and seed 8 a different one; the newline count
  // checks one line per step.
  auto first = RunGame(b.game, 3, "--seed 7");
  auto again = RunGame(b.game, 3, "--seed 7");
  auto other = RunGame(b.game, 3, "--seed 8");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, again.out);
  EXPECT_NE(first.out, other.out);
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 3);
}

}  // namespace
