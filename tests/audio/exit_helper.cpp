// Opens FennAudio, plays a looping stream, then either returns from main without
// fna_Free ("exit") or unloads the library while its thread runs ("unload"). Either way
// the process must end cleanly with status 0. With "nodevice" OpenAL has no device to
// give: the library must go on without sound, its calls answering "nothing done".
#include <dlfcn.h>

#include "tsan_suppressions.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) return 3;
  auto init = reinterpret_cast<double (*)()>(dlsym(lib, "fna_Init"));
  auto track = reinterpret_cast<double (*)(double, const char*, double, double)>(
      dlsym(lib, "fna_TrackPlay"));
  auto fade = reinterpret_cast<double (*)(double, double, double)>(
      dlsym(lib, "fna_FadeVolume"));
  if (!init || !track || !fade) return 4;
  if (init() != 1) return 5;
  double id = track(-1, argv[2], 1, 0);
  if (std::strcmp(argv[3], "nodevice") == 0) {
    auto play = reinterpret_cast<double (*)(double)>(dlsym(lib, "fna_Play"));
    auto freeAll = reinterpret_cast<double (*)()>(dlsym(lib, "fna_Free"));
    if (!play || !freeAll) return 4;
    if (id != -1 || play(0) != 0 || fade(0, 0, 1) != 0) return 7;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return freeAll() == 1 ? 0 : 8;
  }
  if (id < 0) return 5;
  fade(id, 0, 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (std::strcmp(argv[3], "unload") == 0) {
    if (dlclose(lib) != 0) return 6;
    // The library's code is gone now; its thread must be too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return 0;
}
