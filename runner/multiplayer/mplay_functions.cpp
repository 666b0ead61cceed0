/*
 * Implements the mplay_ script functions on one process-wide State reached through S().
 * mplay_init_tcpip must succeed before a session can be created or found, and mplay_session_find
 * must fill the found list before mplay_session_join can pick an entry by index. Shared-data
 * writes and messages become small packets through Encode and go out through the net session.
 * Arrivals are pulled in only by Fetch, which the data read, message and player-list functions
 * call: kind 1 packets join a bounded message queue and kind 0 packets overwrite the shared data
 * table.
 */
#include "multiplayer/mplay_functions.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/net_session.h"
#include "resources/game_data.h"
#include "runtime/runtime_state.h"
#include "script/arguments.h"
#include "script/function_table.h"
#include "script/value.h"

namespace kv {
namespace {

namespace net = platform::net;

// Largest shared-data index accepted on write and on arrival, so the data table never grows past
// 1000001 entries.
constexpr int64_t kMaxDataIndex = 1000000;
// When the queue reaches this size, read messages are dropped by Compact; if it is still full, new
// arrivals are discarded.
constexpr size_t kQueueLimit = 4000;
// Longer strings are cut on send and in the local copy, and a received length above this makes
// Decode reject the packet.
constexpr size_t kMaxString = 32000;
// Milliseconds that FindSessions and Join may wait.
constexpr int kFindWaitMs = 500;
constexpr int kJoinWaitMs = 3000;

// from is the sender id from the packet and is never 0, because Fetch skips such packets; read
// marks a consumed message that stays in the queue until Compact.
struct Message {
  uint32_t from = 0;
  int32_t id = 0;
  RValue value;
  bool read = false;
};

// Every queue entry before first_unread is read, so scans start there; current is a copy of the
// last received message, read by the mplay_message_id, value and player functions.
struct State {
  int connection = 0;      // 0 none, 2 TCP/IP (the other transports do not exist here)
  int session_status = 0;  // 0 none, 1 created, 2 joined
  bool session_mode = false;
  // Passed as the guaranteed flag of each shared-data send.
  bool data_mode = true;
  std::string address;
  uint16_t port = net::kDefaultPort;
  // Result of the last mplay_session_find; mplay_session_name and mplay_session_join index into
  // it.
  std::vector<net::FoundSession> found;
  std::vector<net::Player> players;  // the local player first
  std::vector<RValue> data;
  std::vector<Message> queue;
  size_t first_unread = 0;
  Message current;
  std::string own_name;
  net::Session session;
};
// Function-local static, built on first use.
State& S() {
  static State s;
  return s;
}

// The running game's guid, or a value-initialized id when no game data is loaded; passed to
// Create, FindSessions and Join.
net::AppId App() {
  net::AppId app{};
  if (const GameData* g = Runtime().game) app = g->guid;
  return app;
}

// Rounds to nearest with halves away from zero: 2.5 gives 3, -2.5 gives -3.
int64_t Round(const RValue& v) { return std::llround(v.Real()); }

// ---- the packet: kind, id, is string, (length, characters) or real ----

std::vector<uint8_t> Encode(int kind, int32_t id, const RValue& value) {
  // Layout is kind byte, id as 4 little-endian bytes, then a flag byte; strings add a 4-byte
  // length and the characters, reals add the 8 bytes of the double. A real with id 7 is 14 bytes:
  // 1, 7,0,0,0, 0, then the 8 value bytes.
  std::vector<uint8_t> b;
  b.push_back(uint8_t(kind));
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(id) >> (8 * i)));
  if (value.IsString()) {
    std::string text = value.String();
    // Cut here so the length never exceeds what Decode accepts.
    if (text.size() > kMaxString) text.resize(kMaxString);
    b.push_back(1);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(uint32_t(text.size()) >> (8 * i)));
    b.insert(b.end(), text.begin(), text.end());
  } else {
    b.push_back(0);
    const double r = value.Real();
    uint64_t bits;
    std::memcpy(&bits, &r, 8);
    for (int i = 0; i < 8; ++i) b.push_back(uint8_t(bits >> (8 * i)));
  }
  return b;
}

bool Decode(const std::vector<uint8_t>& b, int* kind, int32_t* id, RValue* value) {
  // Kind, id and flag need 6 bytes.
  if (b.size() < 6) return false;
  *kind = b[0];
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(b[1 + size_t(i)]) << (8 * i);
  *id = int32_t(u);
  if (b[5] == 1) {
    if (b.size() < 10) return false;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= uint32_t(b[6 + size_t(i)]) << (8 * i);
    // The length must fill the packet exactly: the string "hi" needs 12 bytes, and any trailing
    // byte rejects it.
    if (n > kMaxString || b.size() != 10 + size_t(n)) return false;
    *value = RValue(std::string_view(reinterpret_cast<const char*>(b.data() + 10), n));
    return true;
  }
  // A flag other than 0 or 1, or a real packet that is not 14 bytes, is rejected, and Fetch skips
  // it.
  if (b[5] != 0 || b.size() != 14) return false;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(b[6 + size_t(i)]) << (8 * i);
  double r;
  std::memcpy(&r, &bits, 8);
  *value = RValue(r);
  return true;
}

// Keeps the unread messages in their order; first_unread returns to 0 because every remaining
// entry is unread, and current is untouched since it is a copy.
void Compact() {
  State& s = S();
  std::vector<Message> kept;
  for (Message& m : s.queue)
    if (!m.read) kept.push_back(std::move(m));
  s.queue = std::move(kept);
  s.first_unread = 0;
}

// Compacts only when the limit is reached, so read messages normally stay queued.
void Append(Message m) {
  State& s = S();
  if (s.queue.size() >= kQueueLimit) Compact();
  if (s.queue.size() >= kQueueLimit) return;  // the queue is full of unread messages
  s.queue.push_back(std::move(m));
}

// New entries are default RValues; callers check that index lies in 0..kMaxDataIndex.
void GrowData(int64_t index) {
  State& s = S();
  if (index >= int64_t(s.data.size())) s.data.resize(size_t(index) + 1);
}

// Receives what has arrived: messages join the queue, shared data is stored.
void Fetch() {
  // Without a session nothing is polled.
  State& s = S();
  if (s.session_status == 0) return;
  std::vector<net::Packet> packets;
  s.session.Poll(&packets);
  for (const net::Packet& p : packets) {
    int kind;
    int32_t id;
    RValue value;
    // Packets from id 0 or that fail to decode are dropped; kinds other than 0 and 1 are ignored.
    if (p.from == 0 || !Decode(p.data, &kind, &id, &value)) continue;
    if (kind == 1) {
      Message m;
      m.from = p.from;
      m.id = id;
      m.value = value;
      Append(std::move(m));
    } else if (kind == 0 && id >= 0 && id <= kMaxDataIndex) {
      GrowData(id);
      s.data[size_t(id)] = value;
    }
  }
  // A session whose host has gone is over.
  if (!s.session.Open()) s.session_status = 0;
}

// The list is emptied first, so with no session, or when Fetch ends it, the player count becomes
// 0; the local player is always entry 0.
void RefreshPlayers() {
  State& s = S();
  s.players.clear();
  if (s.session_status == 0) return;
  Fetch();
  if (s.session_status == 0) return;
  s.players.push_back({s.session.OwnId(), s.own_name});
  for (const net::Player& p : s.session.Others()) s.players.push_back(p);
}

// A player argument: an id, or (where allowed) a name looked up in a fresh player list.
bool PlayerArg(const RValue& v, bool names, int64_t* id) {
  if (!v.IsString()) {
    *id = Round(v);
    return true;
  }
  if (!names) {
    *id = Round(v);
    return true;
  }
  RefreshPlayers();
  for (const net::Player& p : S().players)
    if (p.name == v.String()) {
      *id = p.id;
      return true;
    }
  return false;
}

// Player 0 matches any sender, a positive id only that sender, a negative id none.
bool Matches(const Message& m, int64_t player) { return player == 0 || (player > 0 && int64_t(m.from) == player); }

// Leaves the connection and the found list as they are.
void EndSession() {
  State& s = S();
  s.session.Close();
  s.session_status = 0;
  s.players.clear();
}

// a[0] is the target player (id or name), a[1] the message id, a[2] the value; a negative or
// unknown target fails before anything is sent.
bool SendMessage(RValue* a, bool guaranteed) {
  State& s = S();
  if (s.session_status == 0) return false;
  int64_t to;
  if (!PlayerArg(a[0], true, &to) || to < 0) return false;
  const std::vector<uint8_t> b = Encode(1, int32_t(Round(a[1])), a[2]);
  return s.session.Send(uint32_t(to), b.data(), b.size(), guaranteed);
}

// Every handler's signature; the two instance arguments are unnamed and unused.
#define FN [](CInstanceBase*, CInstanceBase*, int32_t, RValue & r, RValue * a)

}  // namespace

// The last AddFunction argument is the function's argument count.
KV_REGISTRATION void RegisterMultiplayerFunctions() {
  // Connections. IPX, modems and serial cables are not there: they fail as on a machine
  // without them.
  AddFunction("mplay_init_ipx", FN { (void)a; r.SetReal(0); }, 0);
  // Fails when already connected or when networking is unavailable; "host:7000" gives address
  // "host" and port 7000, and without a colon the default port is kept.
  AddFunction("mplay_init_tcpip", FN {
    State& s = S();
    r.SetReal(0);
    if (s.connection >= 1 || !net::Available()) return;
    std::string addr = a[0].String();
    uint16_t port = net::kDefaultPort;
    if (const size_t colon = addr.find(':'); colon != std::string::npos) {
      // At most 99 characters after the colon are parsed.
      const std::string p = addr.substr(colon + 1, 99);
      port = uint16_t(std::atoi(p.c_str()));
      addr.resize(colon);
    }
    s.address = addr;
    s.port = port;
    s.connection = 2;
    r.SetReal(1);
  }, 1);
  AddFunction("mplay_init_modem", FN { (void)a; r.SetReal(0); }, 2);
  AddFunction("mplay_init_serial", FN { (void)a; r.SetReal(0); }, 5);
  // Only 0 or 2 is ever set.
  AddFunction("mplay_connect_status", FN { (void)a; r.SetReal(S().connection); }, 0);
  // With no connection it returns without setting r.
  AddFunction("mplay_end", FN {
    (void)a;
    State& s = S();
    if (s.connection == 0) return;
    EndSession();
    s.connection = 0;
    r.SetReal(1);
  }, 0);
  AddFunction("mplay_ipaddress", FN { (void)a; r.SetString(net::LocalAddress()); }, 0);

  // Sessions.
  AddFunction("mplay_session_mode", FN { S().session_mode = Round(a[0]) >= 1; r.SetReal(1); }, 1);
  // a[0] is the session name, a[1] the player limit (values below 1 pass 0, values above 4096 pass
  // 4096), a[2] the local player's name, kept for the player list.
  AddFunction("mplay_session_create", FN {
    State& s = S();
    r.SetReal(0);
    if (s.connection == 0 || s.session_status != 0) return;
    const int64_t max = Round(a[1]);
    if (!s.session.Create(App(), s.port, a[0].String(), max >= 1 ? int(std::min<int64_t>(max, 4096)) : 0,
                          a[2].String()))
      return;
    s.own_name = a[2].String();
    s.session_status = 1;
    r.SetReal(1);
  }, 3);
  // Blocks up to kFindWaitMs and replaces the found list; returns how many sessions answered.
  AddFunction("mplay_session_find", FN {
    (void)a;
    State& s = S();
    if (s.connection == 0) return r.SetReal(0);
    s.found = net::FindSessions(App(), s.address, s.port, kFindWaitMs);
    r.SetReal(double(s.found.size()));
  }, 0);
  // Returns an empty string for an index outside the last find or with no connection.
  AddFunction("mplay_session_name", FN {
    State& s = S();
    const int64_t n = Round(a[0]);
    r.SetString(s.connection != 0 && n >= 0 && n < int64_t(s.found.size()) ? s.found[size_t(n)].name : "");
  }, 1);
  // The index refers to the last mplay_session_find; a[1] is the local player's name.
  AddFunction("mplay_session_join", FN {
    State& s = S();
    r.SetReal(0);
    const int64_t n = Round(a[0]);
    if (s.connection == 0 || s.session_status != 0 || n < 0 || n >= int64_t(s.found.size())) return;
    if (!s.session.Join(App(), s.found[size_t(n)], a[1].String(), kJoinWaitMs)) return;
    s.own_name = a[1].String();
    s.session_status = 2;
    r.SetReal(1);
  }, 2);
  AddFunction("mplay_session_status", FN { (void)a; r.SetReal(S().session_status); }, 0);
  // Ends only the session; the connection stays.
  AddFunction("mplay_session_end", FN {
    (void)a;
    if (S().session_status == 0) return r.SetReal(0);
    EndSession();
    r.SetReal(1);
  }, 0);

  // Players.
  AddFunction("mplay_player_find", FN {
    (void)a;
    RefreshPlayers();
    r.SetReal(double(S().players.size()));
  }, 0);
  // Reads the list from the last refresh without refreshing; entry 0 is the local player.
  AddFunction("mplay_player_name", FN {
    const State& s = S();
    const int64_t n = Round(a[0]);
    r.SetString(n >= 0 && n < int64_t(s.players.size()) ? s.players[size_t(n)].name : "");
  }, 1);
  // Returns 0 for an index outside the list.
  AddFunction("mplay_player_id", FN {
    const State& s = S();
    const int64_t n = Round(a[0]);
    r.SetReal(n >= 0 && n < int64_t(s.players.size()) ? double(s.players[size_t(n)].id) : 0);
  }, 1);

  // Shared data.
  AddFunction("mplay_data_write", FN {
    State& s = S();
    r.SetReal(0);
    const int64_t ind = Round(a[0]);
    if (s.session_status == 0 || ind < 0 || ind > kMaxDataIndex) return;
    GrowData(ind);
    const std::vector<uint8_t> b = Encode(0, int32_t(ind), a[1]);
    if (!s.session.Send(0, b.data(), b.size(), s.data_mode)) return;
    RValue stored = a[1];
    if (stored.IsString() && stored.String().size() > kMaxString) stored = RValue(std::string_view(stored.String()).substr(0, kMaxString));
    s.data[size_t(ind)] = stored;
    r.SetReal(1);
  }, 2);
  // GrowData before Fetch keeps the index in range, so an index never written returns a default
  // RValue; mplay_data_write updates the local copy only after its send succeeds.
  AddFunction("mplay_data_read", FN {
    State& s = S();
    r.SetReal(0);
    const int64_t ind = Round(a[0]);
    if (s.session_status == 0 || ind < 0 || ind > kMaxDataIndex) return;
    GrowData(ind);
    Fetch();
    if (size_t(ind) < s.data.size()) r = s.data[size_t(ind)];
  }, 1);
  // Affects only later writes.
  AddFunction("mplay_data_mode", FN { S().data_mode = Round(a[0]) >= 1; r.SetReal(1); }, 1);

  // Messages.
  AddFunction("mplay_message_send", FN { r.SetReal(SendMessage(a, false) ? 1 : 0); }, 3);
  // Same arguments as mplay_message_send.
  AddFunction("mplay_message_send_guaranteed", FN { r.SetReal(SendMessage(a, true) ? 1 : 0); }, 3);
  // Takes the oldest unread message that matches, marks it read and copies it to current, then
  // advances first_unread past the read prefix. With entries [read, unread from 3, unread from 5]
  // and first_unread 1, receive(5) marks entry 2, and first_unread stays 1 because entry 1 is
  // unread.
  AddFunction("mplay_message_receive", FN {
    State& s = S();
    r.SetReal(0);
    int64_t player;
    if (!PlayerArg(a[0], true, &player)) return;
    Fetch();
    for (size_t i = s.first_unread; i < s.queue.size(); ++i) {
      Message& m = s.queue[i];
      if (m.read || !Matches(m, player)) continue;
      m.read = true;
      // A copy, so a later Compact cannot change what the mplay_message_ functions report.
      s.current = m;
      while (s.first_unread < s.queue.size() && s.queue[s.first_unread].read) ++s.first_unread;
      r.SetReal(1);
      return;
    }
  }, 1);
  // Before any successful receive these report the default Message: id 0, player 0.
  AddFunction("mplay_message_id", FN { (void)a; r.SetReal(S().current.id); }, 0);
  AddFunction("mplay_message_value", FN { (void)a; r = S().current.value; }, 0);
  AddFunction("mplay_message_player", FN { (void)a; r.SetReal(S().current.from); }, 0);
  // Refreshes the player list, so a sender that has left gives "(unknown)".
  AddFunction("mplay_message_name", FN {
    (void)a;
    RefreshPlayers();
    for (const net::Player& p : S().players)
      if (p.id == S().current.from) return r.SetString(p.name);
    r.SetString("(unknown)");
  }, 0);
  // Names are not looked up here, and the PlayerArg result is ignored; counts the unread messages
  // that match.
  AddFunction("mplay_message_count", FN {
    State& s = S();
    int64_t player;
    PlayerArg(a[0], false, &player);
    Fetch();
    int64_t n = 0;
    for (size_t i = s.first_unread; i < s.queue.size(); ++i) n += !s.queue[i].read && Matches(s.queue[i], player);
    r.SetReal(double(n));
  }, 1);
  // Marks every matching unread message read and then compacts, leaving only unread messages from
  // other senders.
  AddFunction("mplay_message_clear", FN {
    State& s = S();
    int64_t player;
    PlayerArg(a[0], false, &player);
    Fetch();
    for (size_t i = s.first_unread; i < s.queue.size(); ++i)
      if (Matches(s.queue[i], player)) s.queue[i].read = true;
    Compact();
    r.SetReal(1);
  }, 1);
}

}  // namespace kv
