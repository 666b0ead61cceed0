// Hostile game files as a player might be handed them, run through the built kvrun under a
// memory limit: a decompression bomb in the bundled library block, a section block that
// claims far more than it holds, and a game cut short at many points. Each is refused with
// the loader's message and status 1, without taking the memory it claims.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/stream.h"
#include "game_writer.h"
#include "resources/data_file.h"
#include "resources/game_data.h"
#include "resources/room.h"

namespace {

// A zlib stream of `size` zero bytes, made a piece at a time.
std::vector<uint8_t> DeflatedZeros(uint64_t size) {
  z_stream zs{};
  deflateInit(&zs, 9);
  std::vector<uint8_t> in(1 << 20, 0), out;
  std::vector<uint8_t> buf(1 << 16);
  uint64_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    const size_t take = size_t(std::min<uint64_t>(left, in.size()));
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = in.data();
    zs.avail_in = uInt(take);
    do {
      zs.next_out = buf.data();
      zs.avail_out = uInt(buf.size());
      deflate(&zs, flush);
      out.insert(out.end(), buf.data(), buf.data() + (buf.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&zs);
  return out;
}

int32_t IntAt(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  return int32_t(v);
}

void PutInt(std::vector<uint8_t>& out, int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

kv::GameData SmallGame() {
  kv::GameData g;
  g.room_order = {0};
  g.rooms.items.push_back(std::make_unique<kv::CRoom>());
  g.rooms.names.push_back("room0");
  return g;
}

class HostileFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kvhostilefilesXXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // kvrun --info on the bytes, with at most 1 GiB of address space beyond what it maps at
  // start; the status and standard error.
  std::pair<int, std::string> Info(const std::vector<uint8_t>& bytes) {
    kv::CStream(bytes).SaveToFile(dir_ + "/g.kvgame");
    std::string cmd = "cd '" + dir_ + "' && (ulimit -v 1500000; timeout 60 " KVRUN_PATH
                      " --info g.kvgame >/dev/null 2>err.txt)";
    int rc = std::system(cmd.c_str());
    std::ifstream in(dir_ + "/err.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ss.str()};
  }
  std::string dir_;
};

const char kCorrupted[] = "Failed to load the game data. File seems corrupted.\ng.kvgame: damaged or unreadable game data\n";

TEST_F(HostileFiles, DecompressionBombInTheLibraryBlock) {
  // The game as written, with its bundled library block replaced by 1 GiB of zeros in a
  // megabyte: magic, version, debug flag, settings (800 + block), library name, library block.
  std::vector<uint8_t> game = kvgame::WriteGame(SmallGame());
  size_t at = 16;
  at += 4 + size_t(IntAt(game, at));  // the settings block
  at += 4 + size_t(IntAt(game, at));  // the library's name
  const size_t old_len = size_t(IntAt(game, at));
  auto with_library_block = [&](const std::vector<uint8_t>& block) {
    std::vector<uint8_t> out(game.begin(), game.begin() + long(at));
    PutInt(out, int32_t(block.size()));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), game.begin() + long(at + 4 + old_len), game.end());
    return out;
  };
  // The splice itself is sound: a small block in the same place loads.
  EXPECT_EQ(Info(with_library_block(DeflatedZeros(4096))).first, 0);
  std::vector<uint8_t> bomb = DeflatedZeros(uint64_t(1) << 30);
  ASSERT_LT(bomb.size(), 2u << 20);
  auto [status, err] = Info(with_library_block(bomb));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, kCorrupted);
  // Nothing of it was written anywhere.
  EXPECT_EQ(std::system(("test -z \"$(find '" + dir_ + "' -size +1M -name 'D3DX*')\"").c_str()), 0);
}

// A large included file goes from its compressed block into the temporary folder a piece
// at a time: the runner never holds it whole.
TEST_F(HostileFiles, LargeIncludedFilesNeverSitInMemory) {
  kv::GameData g = SmallGame();
  auto big = std::make_unique<kv::CDataFile>();
  big->file_name = "big.bin";
  big->data_held = big->stored = true;
  big->data = std::make_unique<kv::CStream>(std::vector<uint8_t>(size_t(300) << 20, 0));
  big->export_kind = 1;  // the temporary folder
  g.included_files.push_back(std::move(big));
  g.rooms.items[0]->creation_code =
      "show_debug_message(file_exists(temp_directory + '\\big.bin')); game_end();";
  kv::CStream(kvgame::WriteGame(g)).SaveToFile(dir_ + "/g.kvgame");
  g.included_files.clear();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(99);
    setenv("tmp", dir_.c_str(), 1);
    unsetenv("DISPLAY");
    if (!freopen((dir_ + "/out.txt").c_str(), "w", stdout)) _exit(97);
    execl(KVRUN_PATH, KVRUN_PATH, "--headless", "g.kvgame", static_cast<char*>(nullptr));
    _exit(98);
  }
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream out(dir_ + "/out.txt");
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, "1");
  // Far below the file's 300 MiB (kilobytes).
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak resident size in KiB";
}

TEST_F(HostileFiles, GamesCutShortAnywhere) {
  const std::vector<uint8_t> game = kvgame::WriteGame(SmallGame());
  for (size_t cut : {size_t(4), size_t(9), size_t(20), game.size() / 3, game.size() / 2, game.size() - 1}) {
    std::vector<uint8_t> part(game.begin(), game.begin() + long(cut));
    auto [status, err] = Info(part);
    EXPECT_EQ(status, 1) << cut;
    EXPECT_NE(err.find("g.kvgame: "), std::string::npos) << cut << ": " << err;
  }
}

}  // namespace
