// Builds small games for end-to-end tests and runs them through kvrun --headless.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game_writer.h"
#include "base/stream.h"
#include "resources/game_data.h"
#include "resources/object.h"
#include "resources/room.h"
#include "resources/script.h"
#include "resources/sprite.h"
#include "resources/timeline.h"
#include "resources/trigger.h"

namespace kvtest {

inline kv::CAction CodeAction(const std::string& code) {
  kv::CAction a;
  a.kind = kv::kActionCode;
  a.exe_kind = 2;
  a.has_applies_to = true;
  a.applies_to = -1;
  a.argument_count = 1;
  a.argument_kinds[0] = 1;
  a.arguments[0] = code;
  return a;
}

class GameBuilder {
 public:
  GameBuilder() {
    game.room_order = {};
  }
  // Adds an object and returns its index.
  int32_t Object(const std::string& name, int32_t parent = -1) {
    auto o = std::make_unique<kv::CObject>();
    o->parent_index = parent;
    game.objects.items.push_back(std::move(o));
    game.objects.names.push_back(name);
    return int32_t(game.objects.Count() - 1);
  }
  kv::CObject& Obj(int32_t i) { return *game.objects.items[i]; }
  // A code action in an object's event.
  void Code(int32_t object, int32_t kind, int32_t number, const std::string& code) {
    Obj(object).GetOrCreateEvent(kind, number).actions.push_back(CodeAction(code));
  }
  void Action(int32_t object, int32_t kind, int32_t number, const kv::CAction& a) {
    Obj(object).GetOrCreateEvent(kind, number).actions.push_back(a);
  }
  // Adds a room (appended to the room order) and returns its index.
  int32_t Room(const std::string& name, const std::string& creation_code = "") {
    auto r = std::make_unique<kv::CRoom>();
    r->creation_code = creation_code;
    game.rooms.items.push_back(std::move(r));
    game.rooms.names.push_back(name);
    int32_t idx = int32_t(game.rooms.Count() - 1);
    game.room_order.push_back(idx);
    return idx;
  }
  kv::CRoom& RoomRec(int32_t i) { return *game.rooms.items[i]; }
  void Place(int32_t room, int32_t object, int32_t x, int32_t y, const std::string& code = "") {
    kv::RRoomInstance ri;
    ri.x = x;
    ri.y = y;
    ri.object_index = object;
    ri.id = ++next_id_;
    ri.creation_code = code;
    RoomRec(room).instances.push_back(ri);
    game.last_instance_id = next_id_;
  }
  void Script(const std::string& name, const std::string& text) {
    auto s = std::make_unique<kv::CScript>();
    s->source_text = text;
    game.scripts.items.push_back(std::move(s));
    game.scripts.names.push_back(name);
  }
  // A sprite of w x h with origin (xo, yo), opaque where inside(x, y) holds, with precise
  // masks (one for all images). Returns its index.
  template <class Inside>
  int32_t MaskedSprite(const std::string& name, int w, int h, int xo, int yo, Inside inside) {
    auto s = std::make_unique<kv::CSprite>();
    s->x_origin = xo;
    s->y_origin = yo;
    kv::TBitmap32 img(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.SetPixel(x, y, inside(x, y) ? 0xFFFFFFFFu : 0x00FFFFFFu);
    s->images.push_back(std::move(img));
    s->BuildMasks(false, kv::kBoxAutomatic, kv::RBox{}, kv::kMaskPrecise, 0);
    game.sprites.items.push_back(std::move(s));
    game.sprites.names.push_back(name);
    return int32_t(game.sprites.Count() - 1);
  }
  // A fully opaque w x h sprite.
  int32_t BoxSprite(const std::string& name, int w, int h, int xo = 0, int yo = 0) {
    return MaskedSprite(name, w, h, xo, yo, [](int, int) { return true; });
  }

  kv::GameData game;

 private:
  int32_t next_id_ = 100000;
};

struct RunResult {
  int status = -1;
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the game into a fresh folder and runs kvrun --headless there.
inline RunResult RunGame(const kv::GameData& game, int steps, const std::string& extra = "") {
  char tmpl[] = "/tmp/kvgameXXXXXX";
  std::string dir = mkdtemp(tmpl);
  kv::CStream(kvgame::WriteGame(game)).SaveToFile(dir + "/game.kvgame");
  std::string cmd = "cd " + dir + " && env -u DISPLAY tmp=" + dir + " " KVRUN_PATH +
                    std::string(" --headless --steps ") + std::to_string(steps) + " " + extra +
                    " game.kvgame >out.txt 2>err.txt";
  int rc = std::system(cmd.c_str());
  RunResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = Slurp(dir + "/out.txt");
  r.err = Slurp(dir + "/err.txt");
  std::system(("rm -rf " + dir).c_str());
  return r;
}

// Scripted input (kvrun --input) in a temporary file that lives as long as the object.
struct InputFile {
  explicit InputFile(const std::string& text) {
    char tmpl[] = "/tmp/kvinputXXXXXX";
    int fd = mkstemp(tmpl);
    path = tmpl;
    close(fd);
    std::ofstream(path) << text;
  }
  ~InputFile() { std::remove(path.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  std::string Arg() const { return "--input " + path; }
  std::string path;
};

}  // namespace kvtest
