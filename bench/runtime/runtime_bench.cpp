// Runtime benchmark: 10,000 instances of one object whose step event works on its own
// variables, run headless for 1,000 steps. Prints steps per second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game_builder.h"

int main(int argc, char** argv) {
  const int instances = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 1000;
  kvtest::GameBuilder b;
  int o = b.Object("obj_worker");
  // Each instance starts its own counter and total, and id mod 7 spreads the instances over seven
  // starting phases.
  b.Code(o, 0, 0, "counter = 0; total = 0; phase = id mod 7;");
  b.Code(o, 3, 0,
         "counter += 1;\n"
         "total += counter * 0.5 - phase;\n"
         "if (total > 1000) total -= 1000;\n"
         "phase = (phase + 1) mod 7;");
  int r = b.Room("room0");
  b.RoomRec(r).speed = 1000000;
  // Instances are spread over a 640 x 480 area by stepping 7 and 13 pixels per index; index 100
  // lands at (60, 340).
  for (int i = 0; i < instances; ++i) b.Place(r, o, (i * 7) % 640, (i * 13) % 480);
  std::string path = "/tmp/kvbench_runtime.kvgame";
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(path);
  // The clock spans the whole child run, so its start-up and its loading of the game file fall
  // inside the measured seconds.
  auto t0 = std::chrono::steady_clock::now();
  std::string cmd = std::string(KVRUN_PATH) + " --headless --steps " + std::to_string(steps) + " " + path;
  int rc = std::system(cmd.c_str());
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!std::getenv("KV_KEEP_BENCH_GAME")) std::remove(path.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "kvrun failed (%d)\n", rc);
    return 1;
  }
  // Each instance runs one step event per step, so 10,000 instances for 1,000 steps in 2 s give
  // 5.00 million events per second.
  std::printf("%d instances, %d steps: %.2f s, %.1f steps per second, %.2f million events per second\n",
              instances, steps, secs, steps / secs, double(instances) * steps / secs / 1e6);
  return 0;
}
