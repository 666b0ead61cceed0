// The movement and motion-planning functions in small games run by kvrun headless. A
// controller without a sprite creates 16 x 16 box-shaped instances and moves them with
// `with`, printing what happened.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game_builder.h"
#include "base/bitmap.h"
#include "resources/mask.h"
#include "resources/sprite.h"

namespace {

using kvtest::GameBuilder;
using kvtest::RunGame;

enum { kStep = 3 };

// A game with a 16 x 16 opaque sprite (origin at its top-left corner), a solid wall, a
// non-solid mover and a second mover object, all using it, and a controller that runs
// `code` in its first step. The room is 640 x 480.
struct MotionGame {
  GameBuilder b;
  explicit MotionGame(const std::string& code) {
    auto s = std::make_unique<kv::CSprite>();
    kv::TBitmap32 img(16, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) img.SetPixel(x, y, 0xFF808080u);
    s->images.push_back(std::move(img));
    s->BuildMasks(false, kv::kBoxAutomatic, kv::RBox{}, kv::kMaskRectangle, 0);
    b.game.sprites.items.push_back(std::move(s));
    b.game.sprites.names.push_back("spr_box");
    const int32_t wall = b.Object("obj_wall");
    b.Obj(wall).sprite_index = 0;
    b.Obj(wall).solid = true;
    for (const char* name : {"obj_mover", "obj_other"}) b.Obj(b.Object(name)).sprite_index = 0;
    const int32_t ctl = b.Object("obj_controller");
    b.Code(ctl, kStep, 0, "if (!variable_local_exists(\"done\")) { done = 1; " + code + " }");
    const int32_t room = b.Room("room0");
    b.Place(room, ctl, 0, 0);
  }
  kvtest::RunResult Run() { return RunGame(b.game, 1); }
};

#define SHOW(expr) "show_debug_message(string(" expr "));"

TEST(MovementGames, ContactAndOutside) {
  MotionGame g(
      "instance_create(40, 0, obj_wall);"
      // Steps of exactly one pixel until the next would touch the wall (box 40..55).
      "a = instance_create(0, 0, obj_mover); with (a) move_contact_solid(0, 0);" SHOW("a.x")
      // Nothing in the way: 1000 steps at most.
      "b = instance_create(0, 100, obj_mover); with (b) move_contact_solid(0, -1);" SHOW("b.x")
      // A maximum distance, rounded.
      "d = instance_create(0, 200, obj_mover); with (d) move_contact_solid(0, 5.4);" SHOW("d.x")
      // Already in the wall: no contact move; moving outside goes left until free.
      "c = instance_create(50, 0, obj_mover); with (c) move_contact_solid(0, 0);" SHOW("c.x")
      "with (c) move_outside_solid(180, -1);" SHOW("c.x")
      // move_contact picks the form by the current place.
      "e = instance_create(45, 0, obj_mover); with (e) move_contact(180);" SHOW("e.x")
      "with (e) move_contact(0);" SHOW("e.x")
      // Non-solid instances stop only the _all forms.
      "instance_create(0, 330, obj_other);"
      "f = instance_create(0, 300, obj_mover); with (f) move_contact_solid(270, 50);" SHOW("f.y")
      "f.y = 300; with (f) move_contact_all(270, 50);" SHOW("f.y"));
  auto res = g.Run();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "24\n1000\n5\n50\n24\n24\n24\n350\n314\n");
}

TEST(MovementGames, Bounce) {
  MotionGame g(
      // An outer corner: free beside and below, blocked diagonally.
      "instance_create(18, 18, obj_wall);"
      "a = instance_create(0, 0, obj_mover); a.hspeed = 4; a.vspeed = 4;"
      "with (a) move_bounce_solid(false);" SHOW("a.hspeed") SHOW("a.vspeed")
      // A wall to the right only: hspeed turns.
      "instance_create(118, 100, obj_wall);"
      "b = instance_create(100, 100, obj_mover); b.hspeed = 4; b.vspeed = 4;"
      "with (b) move_bounce_solid(false);" SHOW("b.hspeed") SHOW("b.vspeed")
      // Precise bounce off a tall wall met head on: straight back.
      "w = instance_create(300, 200, obj_wall); w.image_yscale = 10;"
      "c = instance_create(280, 280, obj_mover); c.direction = 0; c.speed = 6;"
      "with (c) move_bounce_solid(true);" SHOW("c.direction")
      // Inside a wall: back to the previous position.
      "d = instance_create(400, 0, obj_mover); d.xprevious = 380; d.x = 405;"
      "instance_create(410, 0, obj_wall); d.hspeed = 16;"
      "with (d) move_bounce_solid(false);" SHOW("d.x") SHOW("d.hspeed")
      // Non-solid instances count only for move_bounce_all.
      "instance_create(518, 0, obj_other);"
      "e = instance_create(500, 0, obj_mover); e.hspeed = 4;"
      "with (e) move_bounce_solid(false);" SHOW("e.hspeed")
      "with (e) move_bounce_all(false);" SHOW("e.hspeed"));
  auto res = g.Run();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "-4\n-4\n-4\n4\n180\n380\n-16\n4\n-4\n");
}

TEST(MovementGames, DistancesAndNearest) {
  MotionGame g(
      "a = instance_create(0, 0, obj_other);"
      // Itself as the only instance of its object.
      "with (a) show_debug_message(string(distance_to_object(obj_other)));"
      "with (a) show_debug_message(string(distance_to_object(-1)));"
      "m1 = instance_create(40, 0, obj_mover);"
      "m2 = instance_create(0, 36, obj_mover);"
      // Boxes 0..15 and 40..55 are 25 apart; the nearest of two boxes counts.
      "with (a) show_debug_message(string(distance_to_object(obj_mover)));"
      "with (a) show_debug_message(string(distance_to_object(other.m1)));"
      "with (a) show_debug_message(string(distance_to_object(all)));"
      "with (a) show_debug_message(string(distance_to_point(20, 0)));"
      "with (a) show_debug_message(string(distance_to_point(18, 19)));"
      "with (a) show_debug_message(string(distance_to_point(5, 5)));"
      // m1 and m2 are equally far from (20, 18): the first one wins the tie.
      SHOW("instance_nearest(20, 18, obj_mover) == m1")
      SHOW("instance_furthest(20, 18, obj_mover) == m1")
      SHOW("instance_nearest(39, 1, all) == m1")
      SHOW("instance_furthest(0, 0, all) == m1")
      SHOW("instance_nearest(0, 0, m1)")
      // Destroyed instances are not found.
      "with (m1) instance_destroy();"
      SHOW("instance_nearest(20, 18, obj_mover) == m2"));
  auto res = g.Run();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1000000\n1000000\n21\n25\n21\n5\n5\n0\n1\n1\n1\n1\n-4\n1\n");
}

TEST(MovementGames, SnapWrapAndMotion) {
  MotionGame g(
      "a = instance_create(32.0005, 48, obj_mover);"
      "with (a) show_debug_message(string(place_snapped(16, 16)));"
      "a.x = 32.01; with (a) show_debug_message(string(place_snapped(16, 16)));"
      "with (a) show_debug_message(string(place_snapped(0, 16)));"
      // Rounding halves to even: 24 / 16 = 1.5 -> 2, 8 / 16 = 0.5 -> 0.
      "a.x = 24; a.y = 8; with (a) move_snap(16, 16);" SHOW("a.x") SHOW("a.y")
      "a.x = 37; a.y = 50; with (a) move_snap(0, 16);" SHOW("a.x") SHOW("a.y")
      "a.x = -1; with (a) move_wrap(true, false, 0);" SHOW("a.x")
      "a.x = 650; a.y = -10; with (a) move_wrap(true, true, 5);" SHOW("a.x") SHOW("a.y")
      "a.x = 10; a.y = 10; with (a) move_towards_point(13, 14, 10);"
      SHOW("a.hspeed") SHOW("a.vspeed")
      "with (a) motion_set(90, 3);" SHOW("a.vspeed")
      "with (a) motion_add(0, 4);" SHOW("a.speed"));
  auto res = g.Run();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1\n0\n1\n32\n0\n37\n48\n639\n0\n480\n6\n8\n-3\n5\n");
}

TEST(MovementGames, RandomPlacesAreFreeSnappedAndInsideTheRoom) {
  // A 64 x 32 room whose left half is a wall: with a snap of 16 only x = 32 and 48 are
  // free and keep the box inside the room, at y = 0 or 16.
  MotionGame g(
      "w = instance_create(0, 0, obj_wall); w.image_xscale = 2; w.image_yscale = 2;"
      "a = instance_create(200, 16, obj_mover); ok = true; seen32 = false; seen48 = false;"
      "repeat (20) { a.x = 200; with (a) move_random(16, 16);"
      "  ok = ok && (a.x == 32 || a.x == 48) && (a.y == 0 || a.y == 16);"
      "  seen32 = seen32 || a.x == 32; seen48 = seen48 || a.x == 48; }"
      SHOW("ok && seen32 && seen48")
      // Sleeping waits (headless too).
      "t = current_time; sleep(60);" SHOW("current_time - t >= 50"));
  g.b.RoomRec(0).width = 64;
  g.b.RoomRec(0).height = 32;
  auto res = RunGame(g.b.game, 1, "--seed 7");
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1\n1\n");
}

TEST(MovementGames, PotentialAndLinearStepsAgainstWalls) {
  MotionGame g(
      // A tall wall straight ahead: every direction within 30 degrees is blocked, so the
      // instance turns on the spot by 30 degrees.
      "w = instance_create(20, -100, obj_wall); w.image_yscale = 20;"
      "a = instance_create(0, 0, obj_mover);"
      "with (a) show_debug_message(string(mp_potential_step(100, 0, 4, false)));"
      SHOW("a.x") SHOW("a.direction")
      // A linear path stops where the next step cannot be taken.
      "instance_create(40, 400, obj_wall);"
      "b = instance_create(0, 400, obj_mover); p = path_add();"
      "with (b) show_debug_message(string(mp_linear_path(other.p, 100, 400, 10, false)));"
      SHOW("path_get_number(p)") SHOW("path_get_point_x(p, 2)") SHOW("b.x")
      // The object forms avoid only the named object.
      "with (b) show_debug_message(string(mp_linear_step_object(100, 400, 30, obj_other)));"
      SHOW("b.x")
      // Buried in a wall it can never move: the potential path gives up once the instance
      // has turned a full circle on the spot (13 turns of 30 degrees), or at once when it
      // may not turn on the spot.
      "w2 = instance_create(300, 200, obj_wall); w2.image_xscale = 10; w2.image_yscale = 10;"
      "c = instance_create(350, 250, obj_mover); c.direction = 45;"
      "with (c) show_debug_message(string(mp_potential_path(other.p, 600, 250, 4, 10, false)));"
      SHOW("path_get_number(p)") SHOW("c.direction")
      "mp_potential_settings(30, 10, 3, false);"
      "with (c) show_debug_message(string(mp_potential_path(other.p, 600, 250, 4, 10, false)));"
      SHOW("path_get_number(p)"));
  auto res = g.Run();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "0\n0\n30\n0\n3\n20\n0\n0\n30\n0\n14\n45\n0\n2\n");
}

TEST(MovementGames, GridWithInstances) {
  MotionGame g(
      "instance_create(40, 300, obj_wall);"  // box 40..55 x 300..315
      "p = path_add();"
      "grid = mp_grid_create(0, 288, 5, 2, 16, 16);"
      SHOW("mp_grid_path(grid, p, 8, 296, 72, 296, true)")
      // Columns 2 and 3 of both rows become forbidden: no way through.
      "mp_grid_add_instances(grid, obj_wall, false);"
      SHOW("mp_grid_path(grid, p, 8, 296, 72, 296, true)")
      "mp_grid_clear_all(grid);"
      "mp_grid_add_instances(grid, obj_wall, true);"
      SHOW("mp_grid_path(grid, p, 8, 296, 72, 296, true)")
      // A controller without a sprite covers no cell.
      "mp_grid_clear_all(grid); mp_grid_add_instances(grid, -1, false);"
      SHOW("mp_grid_path(grid, p, 8, 296, 72, 296, true)")
      SHOW("path_get_number(p)")
      "mp_grid_draw(grid); mp_grid_destroy(grid);"
      SHOW("mp_grid_path(grid, p, 8, 296, 72, 296, true)"));
  auto res = g.Run();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1\n0\n0\n1\n5\n0\n");
}

TEST(MovementGames, PositionAndRegionOperations) {
  MotionGame g(
      "a = instance_create(0, 0, obj_mover); b = instance_create(8, 8, obj_mover);"
      "c = instance_create(100, 100, obj_mover);"
      "with (a) instance_sprite(99);"
      "position_change(110, 110, obj_other, false);"
      SHOW("instance_number(obj_other)") SHOW("instance_exists(c)")
      "position_change(110, 110, 77, false);"
      "position_destroy(10, 10);"
      SHOW("instance_number(obj_mover)")
      "instance_deactivate_region(90, 90, 50, 50, true, true);"
      SHOW("instance_number(obj_other)")
      "instance_activate_region(90, 90, 50, 50, false);"
      SHOW("instance_number(obj_other)")
      "instance_activate_region(90, 90, 50, 50, true);"
      SHOW("instance_number(obj_other)")
      // Outside the region: everything but the controller itself (notme).
      "instance_deactivate_region(90, 90, 50, 50, false, true);"
      SHOW("instance_number(all)") SHOW("instance_number(obj_other)"));
  auto res = g.Run();
  EXPECT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "1\n1\n0\n0\n0\n1\n2\n1\n");
  EXPECT_NE(res.err.find("Setting instance to non-existing sprite: 99"), std::string::npos) << res.err;
  EXPECT_NE(res.err.find("Asking to change into non-existing object: 77"), std::string::npos) << res.err;
}

}  // namespace
