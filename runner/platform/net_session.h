// A small peer-to-peer session layer on ENet (UDP with reliable and unreliable channels)
// for the multiplayer functions: sessions of one application found at a host address (or
// by broadcast on the local network), created and joined; players with ids and names;
// packets sent to one player or to all, with or without the guarantee, received with the
// sender's id. The host relays what its clients send to the others. Nothing runs in the
// background: traffic moves when Poll is called.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::platform::net {

using AppId = std::array<uint8_t, 16>;

struct FoundSession {
  uint64_t instance = 0;
  std::string name;
  uint32_t host = 0;  // IPv4 address, network byte order
  uint16_t port = 0;
};

struct Player {
  uint32_t id = 0;
  std::string name;
};

struct Packet {
  uint32_t from = 0;
  std::vector<uint8_t> data;
};

// The port sessions use when the game gives none.
constexpr uint16_t kDefaultPort = 47624;
// Packets larger than this are refused when sent and dropped when received.
constexpr size_t kMaxPacket = 40000;

// Whether the ENet library could be started (once per process).
bool Available();

// The sessions of `app` answering at `address` (a host name or dotted address; empty:
// broadcast on the local network) within `wait_ms`.
std::vector<FoundSession> FindSessions(const AppId& app, const std::string& address, uint16_t port, int wait_ms);

// The first IPv4 address of this machine that is not the loopback one, as text ("" when
// there is none).
std::string LocalAddress();

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Hosts a new session on `port` (all interfaces); max_players 0 means no limit.
  bool Create(const AppId& app, uint16_t port, const std::string& name, int max_players, const std::string& player);
  // Joins a found session, waiting up to `wait_ms` for the host's welcome.
  bool Join(const AppId& app, const FoundSession& session, const std::string& player, int wait_ms);
  void Close();
  bool Open() const;
  bool IsHost() const;

  uint32_t OwnId() const;
  // The other players, in the order they joined.
  const std::vector<Player>& Others() const;

  // Sends to player `to` (0: everybody else); false when it cannot be sent.
  bool Send(uint32_t to, const uint8_t* data, size_t size, bool guaranteed);
  // Moves the traffic that has arrived: players come and go, packets for this player are
  // appended to `out`.
  void Poll(std::vector<Packet>* out);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv::platform::net
