// A game with sounds run headless with its mix recorded, in a folder of its own that the
// test may put more files into.
#pragma once

#include "../games/game_builder.h"
#include "audio_fixtures.h"
#include "resources/sound.h"

namespace kvtest {

constexpr double kStep = 1.0 / 30;  // a step of a room at speed 30

struct SoundRun {
  RunResult result;
  Mix mix;
  std::vector<uint8_t> bytes;  // the recording as written
};

class SoundGame {
 public:
  SoundGame() {
    char tmpl[] = "/tmp/kvsoundXXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~SoundGame() { std::system(("rm -rf " + dir).c_str()); }

  // Adds a sound resource; returns its id.
  int32_t Sound(const std::string& name, int32_t kind, std::vector<uint8_t> bytes, const std::string& type,
                bool preload = true, int32_t effects = 0, double volume = 1, double pan = 0) {
    auto s = std::make_unique<kv::CSound>();
    s->kind = kind;
    s->file_type = type;
    s->file_name = name + type;
    if (!bytes.empty() || kind >= 0) s->data = std::make_unique<kv::CStream>(std::move(bytes));
    s->preload = preload;
    s->effects = effects;
    s->volume = volume;
    s->pan = pan;
    b.game.sounds.items.push_back(std::move(s));
    b.game.sounds.names.push_back(name);
    return int32_t(b.game.sounds.Count() - 1);
  }
  // `code` runs in every step with t the step number from 1.
  // `headless` false runs the game as a player would, on the machine's sound device.
  SoundRun Run(const std::string& code, int steps, const std::string& extra = "", bool headless = true) {
    int32_t o = b.Object("obj_driver");
    b.Code(o, kv::kEvCreate, 0, "t = 0;");
    b.Code(o, kv::kEvStep, 0, "t += 1;\n" + code);
    int32_t r = b.Room("rm_sound");
    b.Place(r, o, 0, 0);
    kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(dir + "/game.kvgame");
    std::string cmd = "cd " + dir + " && env -u DISPLAY tmp=" + (temp_base.empty() ? dir : temp_base) + " " KVRUN_PATH +
                      (headless ? std::string(" --headless --audio-out mix.wav") : std::string()) +
                      " --seed 1 --steps " + std::to_string(steps) + " " + extra + " game.kvgame >out.txt 2>err.txt";
    int rc = std::system(cmd.c_str());
    SoundRun run;
    run.result.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.result.out = Slurp(dir + "/out.txt");
    run.result.err = Slurp(dir + "/err.txt");
    run.mix.Load(dir + "/mix.wav");
    run.bytes = ReadBytes(dir + "/mix.wav");
    return run;
  }

  GameBuilder b;
  std::string dir;
  std::string temp_base;  // where the run's temporary folder is made; the game's folder if empty
};

// Seconds of mix from the start of step n (counted from 1).
inline double At(int step) { return (step - 1) * kStep; }

}  // namespace kvtest
