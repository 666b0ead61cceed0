/*
 * Builds small games in memory with GameBuilder, runs each for a fixed number of steps with
 * RunGame, and compares everything the game printed through show_debug_message with an exact
 * expected text. Each test makes sprites and objects, attaches code with Code(object, event,
 * sub-event, source), and places instances in a room. Instances get ids from 100001 upward in the
 * order they are placed, as the expected outputs show. In those outputs -4 is what an instance
 * query gives when it finds nothing, and string() of a test result prints 1 or 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "game_builder.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

// Event numbers given to Code; kCollision takes the other object as its sub-event, and kOther
// takes numbered sub-events.
enum { kCreate = 0, kStep = 3, kCollision = 4, kOther = 7 };
// Sub-events of kStep; the plain step is sub-event 0.
enum { kBeginStep = 1, kEndStep = 2 };

// Wraps an expression in a printing call, so each Msg adds one line to the run's output.
std::string Msg(const std::string& expr) { return "show_debug_message(" + expr + ");"; }

// Two 16 x 16 boxes: whether they collide depends on the second one's left edge.
TEST(CollisionGames, BoxesTouchOnlyWhenPixelsShare) {
  // bx is the second box's offset from the first. A 16-wide box at x covers x..x+15, so at +16 the
  // boxes only abut (100..115 and 116..131), while at +15 both hold column 115; -16 and -15 do the
  // same on the left.
  struct Case {
    int bx;
    bool hit;
  } cases[] = {{16, false}, {15, true}, {-16, false}, {-15, true}};
  for (const Case& c : cases) {
    GameBuilder b;
    int spr = b.BoxSprite("spr", 16, 16);
    int oa = b.Object("obj_a"), ob = b.Object("obj_b");
    b.Obj(oa).sprite_index = spr;
    b.Obj(ob).sprite_index = spr;
    b.Code(oa, kCollision, ob, Msg("\"hit\""));
    b.Code(oa, kStep, kEndStep,
           Msg("string(place_meeting(x, y, obj_b)) + \" \" + string(collision_rectangle(0, 0, 15, 15, obj_b, true, true))"));
    int r = b.Room("room0");
    b.Place(r, oa, 100, 100);
    b.Place(r, ob, 100 + c.bx, 100);
    auto res = RunGame(b.game, 1);
    ASSERT_EQ(res.status, 0) << res.err;
    // The rectangle 0..15 is far from both boxes, so that query gives -4 in every case; on overlap
    // the collision event prints before the end-step line.
    EXPECT_EQ(res.out, c.hit ? "hit\n1 -4\n" : "0 -4\n") << "second box at +" << c.bx;
  }
}

TEST(CollisionGames, PointTestsUseTheHalfOpenBox) {
  GameBuilder b;
  int spr = b.BoxSprite("spr", 16, 16);
  int oa = b.Object("obj_a");
  b.Obj(oa).sprite_index = spr;
  int probe = b.Object("obj_probe");
  // The box is 10..25; x = 25.5 lies inside (x < r + 1), x = 26 does not.
  b.Code(probe, kStep, 0,
         Msg("string(collision_point(25.5, 12, obj_a, false, false) == 100001) + string(collision_point(26, 12, obj_a, false, false)) + string(collision_point(12, 12, -1, false, false)) + string(instance_position(10, 10, obj_a) == 100001) + string(position_empty(9.9, 12)) + string(position_meeting(12, 12, all))"));
  int r = b.Room("room0");
  b.Place(r, oa, 10, 10);
  b.Place(r, probe, 0, 0);
  auto res = RunGame(b.game, 1);
  ASSERT_EQ(res.status, 0) << res.err;
  // Six results in a row: 25.5 finds instance 100001, 26 gives -4, object -1 gives -4, 10,10 is
  // the box's corner, 9.9 lies left of the box so the position is empty, and 12,12 meets an
  // instance of any object.
  EXPECT_EQ(res.out, "1-4-4111\n");
}

// A disc: its box corners are empty, so precise tests differ from box tests there.
TEST(CollisionGames, PreciseMasksWithScaleAndRotation) {
  GameBuilder b;
  // A pixel is kept when its centre lies within 16 of (16, 16); pixel (1, 1) has its centre 14.5
  // off on each axis, a squared distance of 420.5 > 256, so the box corner the probe tests at
  // 101,101 is empty in the mask.
  int disc = b.MaskedSprite("disc", 32, 32, 16, 16, [](int x, int y) {
    double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
    return dx * dx + dy * dy <= 16 * 16;
  });
  int bar = b.MaskedSprite("bar", 32, 4, 0, 2, [](int, int) { return true; });
  int od = b.Object("obj_disc");
  b.Obj(od).sprite_index = disc;
  int ob = b.Object("obj_bar");
  b.Obj(ob).sprite_index = bar;
  int probe = b.Object("obj_probe");
  b.Code(probe, kStep, 0,
         // corner of the disc's box: box yes, mask no
         Msg("string(collision_point(101, 101, obj_disc, false, false) > 0) + string(collision_point(101, 101, obj_disc, true, false) > 0)") +
         // a line through the corner region misses precisely, through the centre hits
         Msg("string(collision_line(100, 104, 104, 100, obj_disc, true, false) > 0) + string(collision_line(100, 100, 140, 140, obj_disc, true, false) > 0)") +
         // circle and ellipse
         Msg("string(collision_circle(100, 100, 4, obj_disc, true, false) > 0) + string(collision_circle(100, 100, 4, obj_disc, false, false) > 0) + string(collision_ellipse(110, 110, 130, 130, obj_disc, true, false) > 0)") +
         // the bar: 32 x 4 at (200, 100); rotated by 90 it stands upright
         Msg("string(collision_point(201, 120, obj_bar, true, false) > 0)") +
         "with (obj_bar) image_angle = 90;" +
         Msg("string(collision_point(201, 80, obj_bar, true, false) > 0) + string(collision_point(220, 100, obj_bar, true, false) > 0)") +
         "with (obj_bar) { image_angle = 0; image_xscale = 2; }" +
         Msg("string(collision_point(250, 100, obj_bar, true, false) > 0) + string(collision_point(270, 100, obj_bar, true, false) > 0)"));
  int r = b.Room("room0");
  b.Place(r, od, 116, 116);
  b.Place(r, ob, 200, 100);
  b.Place(r, probe, 0, 0);
  auto res = RunGame(b.game, 1);
  ASSERT_EQ(res.status, 0) << res.err;
  // One line per Msg: box yes and mask no; the corner line misses, the centre line hits; the
  // radius-4 circle misses the mask (pixel (4, 4) lies at squared distance 264.5) but meets the
  // box, and the ellipse hits; the flat bar misses y = 120; upright it reaches y = 80 but not x =
  // 220; doubled in width it reaches 250 but not 270.
  EXPECT_EQ(res.out, "10\n01\n011\n0\n10\n10\n");
}

TEST(CollisionGames, SolidInstancesMoveBackAndEachGetsOneEvent) {
  GameBuilder b;
  int spr = b.BoxSprite("spr", 16, 16);
  int oa = b.Object("obj_a"), ob = b.Object("obj_b");
  for (int o : {oa, ob}) {
    b.Obj(o).sprite_index = spr;
    b.Obj(o).solid = true;
  }
  b.Code(oa, kCreate, 0, "hspeed = 4;");
  b.Code(ob, kCreate, 0, "hspeed = -4;");
  b.Code(oa, kCollision, ob, Msg("\"a hits at \" + string(x)"));
  b.Code(ob, kCollision, oa, Msg("\"b hits at \" + string(x)"));
  b.Code(oa, kStep, kEndStep, Msg("\"a \" + string(x)"));
  b.Code(ob, kStep, kEndStep, Msg("\"b \" + string(x)"));
  int r = b.Room("room0");
  b.Place(r, oa, 0, 0);
  b.Place(r, ob, 20, 0);
  auto res = RunGame(b.game, 2);
  ASSERT_EQ(res.status, 0) << res.err;
  // Step 1: 4 and 16 (boxes 4..19 and 16..31 overlap): back to 0 and 20, events there;
  // the extra move collides again, so both end where they were.
  EXPECT_EQ(res.out, "a hits at 0\nb hits at 20\na 0\nb 20\na hits at 0\nb hits at 20\na 0\nb 20\n");
}

// obj_child inherits from obj_parent, so obj_a's event for the parent fires for the child at 8,8.
// An object's event with itself fires on both instances of the overlapping pair, each seeing the
// other, and not for the lone 100005.
TEST(CollisionGames, EventsForParentsAndSameObjectPairs) {
  GameBuilder b;
  int spr = b.BoxSprite("spr", 16, 16);
  int oa = b.Object("obj_a");
  int parent = b.Object("obj_parent");
  int child = b.Object("obj_child", parent);
  int os = b.Object("obj_same");
  for (int o : {oa, child, os}) b.Obj(o).sprite_index = spr;
  b.Code(oa, kCollision, parent, Msg("\"a meets a parent's child \" + string(other.id)"));
  b.Code(os, kCollision, os, Msg("string(id) + \" meets \" + string(other.id)"));
  int r = b.Room("room0");
  b.Place(r, oa, 0, 0);        // 100001
  b.Place(r, child, 8, 8);     // 100002
  b.Place(r, os, 100, 100);    // 100003
  b.Place(r, os, 108, 100);    // 100004
  b.Place(r, os, 300, 300);    // 100005, alone
  auto res = RunGame(b.game, 1);
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out,
            "a meets a parent's child 100002\n100003 meets 100004\n100004 meets 100003\n");
}

TEST(CollisionGames, PlacementQueries) {
  GameBuilder b;
  int spr = b.BoxSprite("spr", 16, 16);
  int wall = b.Object("obj_wall");
  b.Obj(wall).sprite_index = spr;
  b.Obj(wall).solid = true;
  int rock = b.Object("obj_rock");
  b.Obj(rock).sprite_index = spr;
  int me = b.Object("obj_me");
  b.Obj(me).sprite_index = spr;
  b.Code(me, kStep, 0,
         Msg("string(place_free(40, 0)) + string(place_free(60, 0)) + string(place_empty(60, 0)) + string(place_empty(100, 0))") +
         Msg("string(instance_place(60, 0, all)) + \" \" + string(instance_place(40, 0, obj_wall)) + \" \" + string(instance_place(100, 0, all))") +
         Msg("string(x) + \",\" + string(y)"));
  int r = b.Room("room0");
  b.Place(r, wall, 40, 0);   // 100001
  b.Place(r, rock, 64, 0);   // 100002
  b.Place(r, me, 0, 0);
  auto res = RunGame(b.game, 1);
  ASSERT_EQ(res.status, 0) << res.err;
  // place_free ignores the rock because only the wall is solid, while place_empty counts it: at 60
  // the box 60..75 overlaps the rock's 64..79. instance_place names the instance it would meet,
  // and the last line shows that none of these queries moved obj_me.
  EXPECT_EQ(res.out, "0101\n100002 100001 -4\n0,0\n");
}

TEST(CollisionGames, OutsideAndBoundaryEvents) {
  GameBuilder b;
  int spr = b.BoxSprite("spr", 16, 16);
  int boxed = b.Object("obj_boxed");
  b.Obj(boxed).sprite_index = spr;
  int bare = b.Object("obj_bare");
  for (int o : {boxed, bare}) {
    const std::string name = o == boxed ? "\"obj_boxed" : "\"obj_bare";
    b.Code(o, kOther, 0, Msg(name + " outside at \" + string(x)"));
    b.Code(o, kOther, 1, Msg(name + " boundary at \" + string(x)"));
    b.Code(o, kOther, 40, Msg(name + " outside view 0 at \" + string(x)"));
    b.Code(o, kOther, 50, Msg(name + " boundary view 0 at \" + string(x)"));
    b.Code(o, kCreate, 0, "hspeed = -8;");
  }
  int r = b.Room("room0");
  b.RoomRec(r).width = 100;
  b.RoomRec(r).height = 100;
  b.RoomRec(r).views_enabled = true;
  b.RoomRec(r).views[0].visible = true;
  b.RoomRec(r).views[0].xview = 0;
  b.RoomRec(r).views[0].wview = 200;
  b.RoomRec(r).views[0].hview = 200;
  b.Place(r, boxed, 12, 50);
  b.Place(r, bare, 12, 50);
  // Three steps at -8 from x = 12 give 4, -4 and -12, so lines appear for steps 2 and 3 only and
  // repeat each step the condition holds; view 0 starts at x 0 like the room, so its events come
  // at the same steps.
  auto res = RunGame(b.game, 3);
  ASSERT_EQ(res.status, 0) << res.err;
  // Boxed: box 4..19, -4..11, -12..3: boundary from step 2, never wholly outside.
  // Bare: 4, -4, -12: outside (and so boundary) from step 2.
  EXPECT_EQ(res.out,
            "obj_bare outside at -4\nobj_boxed boundary at -4\nobj_bare boundary at -4\n"
            "obj_bare outside view 0 at -4\nobj_boxed boundary view 0 at -4\n"
            "obj_bare boundary view 0 at -4\n"
            "obj_bare outside at -12\nobj_boxed boundary at -12\nobj_bare boundary at -12\n"
            "obj_bare outside view 0 at -12\nobj_boxed boundary view 0 at -12\n"
            "obj_bare boundary view 0 at -12\n");
}

// Many instances moving across grid cells and beyond the room: every step, the collision
// events each instance received must match a brute-force count of overlapping boxes.
TEST(CollisionGames, CollisionEventsMatchABruteForceCount) {
  // Each instance moves in a random direction and is mirrored back in when it leaves the room;
  // hits is reset at the begin step and raised by collision events, which exist for a-b, b-a and
  // a-a pairs but not b-b.
  GameBuilder b;
  int spr = b.BoxSprite("spr", 24, 24);
  int oa = b.Object("obj_a"), ob = b.Object("obj_b");
  for (int o : {oa, ob}) {
    b.Obj(o).sprite_index = spr;
    b.Code(o, kCreate, 0, "motion_set(random(360), 2 + random(6)); hits = 0;");
    b.Code(o, kStep, kBeginStep, "hits = 0;");
    b.Code(o, kOther, 0, "x = room_width - x; y = room_height - y;");
  }
  b.Code(oa, kCollision, ob, "hits += 1;");
  b.Code(ob, kCollision, oa, "hits += 1;");
  b.Code(oa, kCollision, oa, "hits += 1;");
  int checker = b.Object("obj_check");
  b.Obj(checker).depth = 0;
  // For each other instance the checker tests the boxes half-open (right + 1 beyond the other's
  // left, on both axes) and counts only pairs that include an obj_a, matching the events defined;
  // each count that differs from hits adds to total.
  b.Code(checker, kStep, kEndStep,
         "var bad, me; bad = 0;"
         "with (all) if (object_index != obj_check) {"
         "  me = id; n = 0;"
         "  with (all) if (object_index != obj_check && id != me.id) {"
         "    if (bbox_right + 1 > me.bbox_left && me.bbox_right + 1 > bbox_left && bbox_bottom + 1 > me.bbox_top && me.bbox_bottom + 1 > bbox_top) {"
         "      if (me.object_index == obj_a || object_index == obj_a) me.n += 1;"
         "    }"
         "  }"
         "  if (n != hits) bad += 1;"
         "}"
         "total += bad;");
  // Seeding the generator makes the random motions the same on each run.
  b.Code(checker, kCreate, 0, "total = 0; random_set_seed(7);");
  b.Code(checker, kOther, 3, Msg("\"mismatches \" + string(total)"));
  int r = b.Room("room0");
  b.RoomRec(r).width = 600;
  b.RoomRec(r).height = 400;
  b.Place(r, checker, 0, 0);
  // Odd i place obj_a and even i obj_b, 80 of each, spread by multiples of 37 and 53 modulo the
  // room size.
  for (int i = 0; i < 160; ++i) b.Place(r, i % 2 ? oa : ob, (i * 37) % 600, (i * 53) % 400);
  auto res = RunGame(b.game, 60);
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "mismatches 0\n");
}

}  // namespace
