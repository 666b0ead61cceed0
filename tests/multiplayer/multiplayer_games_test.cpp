// Multiplayer seen from games: a host and clients in separate runner processes on
// 127.0.0.1 create, find and join a session, share data, send messages to all and to one
// player (by id and by name), and leave. Every process is bounded by `timeout`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "game_builder.h"

namespace {

using kvtest::GameBuilder;

// Event numbers passed to GameBuilder::Code: 0 for create, 3 for step.
enum { kCreate = 0, kStep = 3 };

// Each test takes its own port, so that tests can run side by side.
int NextPort() {
  // The first port depends on the process id, so test processes with different pid % 500 start 4
  // ports apart from 47700. The atomic increment gives each call in this process the next port.
  static std::atomic<int> port{47700 + int(::getpid() % 500) * 4};
  return port++;
}

// The game's parameters: role, own name, players expected, port,
// the other client's name.
// Writes the game that every process runs into `file`.
void WriteSessionGame(const std::string& file) {
  GameBuilder b;
  // Every process loads this one file, so all of them share this guid.
  b.game.guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const int o = b.Object("o");
  // The create code reads parameter strings 1 to 5, builds the address and calls mplay_init_tcpip
  // twice, printing both results and the connect status. The host also creates the session "Arena"
  // under its own name, prints the result and status, and counts as joined.
  b.Code(o, kCreate, 0, R"(
    role = parameter_string(1); me = parameter_string(2); expected = real(parameter_string(3));
    port = parameter_string(4); peer_name = parameter_string(5);
    joined = false; sent = false; replies = 0; done = 0;
    // Port "-": no address at all, so the session is looked for on the local network.
    address = "127.0.0.1:" + port; if (port == "-") address = "";
    show_debug_message(me + " init " + string(mplay_init_tcpip(address)) + " " +
      string(mplay_init_tcpip(address)) + " " + string(mplay_connect_status()));
    if (role == "host") {
      show_debug_message(me + " create " + string(mplay_session_create("Arena", 0, me)) + " " +
        string(mplay_session_status()));
      joined = true;
    })");
  // A client that has not joined polls for sessions and joins session 0. The host waits until
  // enough players are found, then writes data slots 3 to 5 once, sends message 5 to player 0, and
  // counts every reply. Forty steps after the replies reach expected - 1, it prints the player
  // count and ends. A client answers its first message to the sender and by name to its peer, then
  // keeps reading one message a step for 25 steps.
  b.Code(o, kStep, 0, R"(
    sleep(10);
    if (!joined) {
      if (mplay_session_find() > 0) {
        joined = mplay_session_join(0, me);
        show_debug_message(me + " joined " + mplay_session_name(0) + " " + string(joined) + " " +
          string(mplay_session_status()));
      }
      exit;
    }
    if (role == "host") {
      if (!sent && mplay_player_find() >= expected) {
        mplay_data_write(3, "shared text");
        mplay_data_write(4, 42);
        mplay_data_write(5, string_repeat("x", 40000));
        mplay_message_send_guaranteed(0, 5, "hello all");
        sent = true;
      }
      while (mplay_message_receive(0)) {
        show_debug_message(me + " got " + string(mplay_message_id()) + " " + mplay_message_value() + " from " +
          mplay_message_name());
        replies += 1;
      }
      if (replies >= expected - 1) {
        done += 1;
        if (done > 40) {
          show_debug_message(me + " players left " + string(mplay_player_find()));
          game_end();
        }
      }
      exit;
    }
    // (both sides of && are evaluated: the receive must not run once done)
    if (done == 0) if (mplay_message_receive(0)) {
      show_debug_message(me + " got " + string(mplay_message_id()) + " " + mplay_message_value() + " from " +
        mplay_message_name() + "; data " + mplay_data_read(3) + " " + string(mplay_data_read(4)) + " " +
        string(string_length(mplay_data_read(5))) + " " + string(mplay_data_read(6)) + string(mplay_data_read(1000001)) +
        " " + string(mplay_message_receive(-1)));
      mplay_message_send_guaranteed(mplay_message_player(), 7, me + " says hi");
      if (peer_name != "") mplay_message_send_guaranteed(peer_name, 9, "from " + me);
      done = 1;
      exit;
    }
    if (done > 0) {
      if (mplay_message_count(0) > 0) if (mplay_message_receive(0))
        show_debug_message(me + " got " + string(mplay_message_id()) + " " + mplay_message_value() + " from " +
          mplay_message_name());
      done += 1;
      if (done > 25) { mplay_end(); game_end(); }
    })");
  b.Place(b.Room("room0"), o, 0, 0);
  // All processes run this single serialised game file.
  kv::CStream(kvgame::WriteGame(b.game)).SaveToFile(file);
}

struct Outputs {
  std::string host, c1, c2;
};

// Runs the host and the clients together; garbage datagrams are thrown at the host's port
// meanwhile, which it must shrug off.
Outputs Play(bool three, bool no_address = false) {
  // Without an address the processes are given "-" instead of a port, so the fixed number here
  // only aims the noise thread.
  const int port = no_address ? 47624 : NextPort();
  char tmpl[] = "/tmp/kvmpXXXXXX";
  // mkdtemp creates a fresh directory for the game file and the three output files; it is removed
  // once they are read.
  const std::string dir = mkdtemp(tmpl);
  WriteSessionGame(dir + "/game.kvgame");
  // Each process runs with DISPLAY unset, headless, for up to 3000 steps, and timeout kills it
  // after 30 seconds. The words after "--" become parameter strings 1 to 5.
  const std::string run = "env -u DISPLAY timeout 30 " KVRUN_PATH " --headless --steps 3000 game.kvgame -- ";
  const std::string n = three ? "3" : "2", p = no_address ? "-" : std::to_string(port);
  // The host starts first, with a 0.3-second head start, and each process writes to its own file.
  // In the three-player game C1's peer is C2 and C2's peer is C1; otherwise C1 has none. The final
  // wait makes std::system return only after every process exits.
  std::string cmd = "cd " + dir + " && (" + run + "host H " + n + " " + p + " >h 2>&1 &" + " sleep 0.3; " + run +
                    "client C1 " + n + " " + p + " " + (three ? "C2" : "") + " >c1 2>&1 &";
  if (three) cmd += " " + run + "client C2 " + n + " " + p + " C1 >c2 2>&1 &";
  cmd += " wait)";
  std::atomic<bool> stop{false};
  // Sends up to 200 UDP datagrams of 1 to 64 bytes, one every 5 ms, to the host's port on
  // loopback. The bytes come from a linear congruential sequence seeded with 7, so every run sends
  // the same junk. stop ends the thread early once the games are over.
  std::thread noise([&] {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    unsigned seed = 7;
    for (int i = 0; i < 200 && !stop; ++i) {
      uint8_t junk[64];
      for (uint8_t& byte : junk) byte = uint8_t(seed = seed * 1103515245 + 12345);
      ::sendto(s, junk, 1 + (seed % 64), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(s);
  });
  std::system(cmd.c_str());
  stop = true;
  noise.join();
  Outputs o{kvtest::Slurp(dir + "/h"), kvtest::Slurp(dir + "/c1"), kvtest::Slurp(dir + "/c2")};
  std::filesystem::remove_all(dir);
  return o;
}

TEST(Multiplayer, HostAndTwoClientsShareDataAndMessages) {
  const Outputs o = Play(true);
  // The first init answers 1, the second 0, and the connect status is 2; session creation and the
  // session status both answer 1.
  EXPECT_NE(o.host.find("H init 1 0 2\nH create 1 1\n"), std::string::npos) << o.host;
  EXPECT_NE(o.host.find("H got 7 C1 says hi from C1\n"), std::string::npos) << o.host;
  EXPECT_NE(o.host.find("H got 7 C2 says hi from C2\n"), std::string::npos) << o.host;
  // After both clients leave, the host finds one player.
  EXPECT_NE(o.host.find("H players left 1\n"), std::string::npos) << "both clients left: " << o.host;
  for (const auto& [me, other, out] : {std::tuple{"C1", "C2", o.c1}, std::tuple{"C2", "C1", o.c2}}) {
    // The session name, then the join result 1 and the session status 2.
    EXPECT_NE(out.find(std::string(me) + " joined Arena 1 2\n"), std::string::npos) << out;
    // Shared data as written (the long string cut to 32000 characters), unwritten and
    // out-of-range indices 0, and no message from a negative player.
    EXPECT_NE(out.find(std::string(me) + " got 5 hello all from H; data shared text 42 32000 00 0\n"),
              std::string::npos)
        << out;
    // A message sent by name to the other client, relayed by the host.
    EXPECT_NE(out.find(std::string(me) + " got 9 from " + other + " from " + other + "\n"), std::string::npos) << out << "HOST:" << o.host;
  }
}

TEST(Multiplayer, AHostAndOneClient) {
  // With two players C1 has no peer, so only the broadcast and the reply are checked.
  const Outputs o = Play(false);
  EXPECT_NE(o.c1.find("C1 got 5 hello all from H"), std::string::npos) << o.c1 << "\nHOST:\n" << o.host;
  EXPECT_NE(o.host.find("H got 7 C1 says hi from C1\n"), std::string::npos) << o.host;
  EXPECT_NE(o.host.find("H players left 1\n"), std::string::npos) << o.host;
}

TEST(Multiplayer, WithoutAnAddressTheSessionIsFoundOnTheLocalNetwork) {
  // Both processes are given "-", so mplay_init_tcpip gets an empty address.
  const Outputs o = Play(false, true);
  EXPECT_NE(o.c1.find("C1 joined Arena 1 2\n"), std::string::npos) << o.c1 << "\nHOST:\n" << o.host;
  EXPECT_NE(o.host.find("H got 7 C1 says hi from C1\n"), std::string::npos) << o.host;
}

TEST(Multiplayer, WithoutAConnectionOrSessionEverythingAnswersZero) {
  GameBuilder b;
  const int o = b.Object("o");
  // Without mplay_init_tcpip every call prints 0 or an empty name between brackets.
  // mplay_message_name answers "(unknown)", which the second line checks.
  b.Code(o, kCreate, 0, R"(
    show_debug_message(string(mplay_connect_status()) + string(mplay_session_status()) + string(mplay_session_find()) +
      "[" + mplay_session_name(0) + "]" + string(mplay_session_create("x", 0, "p")) + string(mplay_player_find()) +
      string(mplay_data_write(0, 1)) + string(mplay_data_read(0)) + string(mplay_message_send(0, 1, 2)) +
      string(mplay_message_receive(0)) + string(mplay_message_count(0)) + string(mplay_message_id()) +
      "[" + mplay_player_name(0) + "]" + string(mplay_player_id(0)) + string(mplay_init_ipx()) +
      string(mplay_init_modem("", "")) + string(mplay_init_serial(1, 9600, 0, 0, 0)) + string(mplay_end()));
    show_debug_message(mplay_message_name());)");
  b.Place(b.Room("room0"), o, 0, 0);
  auto res = kvtest::RunGame(b.game, 1);
  EXPECT_EQ(res.out, "000[]00000000[]00000\n(unknown)\n") << res.err;
}

}  // namespace
