// Collision benchmark: 2,000 moving instances of two objects with collision events between
// them (half of each object), bouncing inside a 1280 x 960 room, run headless. Prints steps
// per second and how many collision events ran. The instances are invisible unless the
// third argument is "draw", so that the figure is the step itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game_builder.h"

int main(int argc, char** argv) {
  const int instances = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 600;
  const bool draw = argc > 3 && std::string(argv[3]) == "draw";
  kvtest::GameBuilder b;
  int spr = b.MaskedSprite("spr_ball", 16, 16, 8, 8, [](int x, int y) {
    double dx = x + 0.5 - 8, dy = y + 0.5 - 8;
    return dx * dx + dy * dy <= 64;
  });
  int oa = b.Object("obj_red"), ob = b.Object("obj_blue");
  for (int o : {oa, ob}) {
    b.Obj(o).sprite_index = spr;
    b.Obj(o).visible = draw;
    b.Code(o, 0, 0, "motion_set(random(360), 1 + random(3)); hits = 0;");
    // Bounce off the room's edges.
    b.Code(o, 3, 0,
           "if (x < 0 || x > room_width) hspeed = -hspeed;"
           "if (y < 0 || y > room_height) vspeed = -vspeed;");
  }
  b.Code(oa, 4, ob, "hits += 1;");
  b.Code(ob, 4, oa, "hits += 1;");
  int counter = b.Object("obj_counter");
  b.Code(counter, 0, 0, "global.total = 0;");
  b.Code(counter, 3, 2, "with (obj_red) { global.total += hits; hits = 0; }");
  b.Code(counter, 7, 3, "show_debug_message(string(global.total) + \" collision events\");");
  int r = b.Room("room0");
  b.RoomRec(r).speed = 1000000;
  b.RoomRec(r).width = 1280;
  b.RoomRec(r).height = 960;
  b.Place(r, counter, 0, 0);
  for (int i = 0; i < instances; ++i)
    b.Place(r, i % 2 ? oa : ob, (i * 37) % 1280, (i * 53 + i / 7) % 960);
  std::string path = "/tmp/kvbench_collision.kvgame";
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(path);
  auto t0 = std::chrono::steady_clock::now();
  std::string cmd =
      std::string(KVRUN_PATH) + " --headless --steps " + std::to_string(steps) + " " + path;
  int rc = std::system(cmd.c_str());
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!std::getenv("KV_KEEP_BENCH_GAME")) std::remove(path.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "kvrun failed (%d)\n", rc);
    return 1;
  }
  std::printf("%d instances, %d steps%s: %.2f s, %.1f steps per second\n", instances, steps,
              draw ? " (drawn)" : "", secs, steps / secs);
  return 0;
}
