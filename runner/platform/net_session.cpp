/*
 * Runs sessions over ENet: a host gives each player an id and relays data between players.
 * Discovery bypasses ENet. A raw datagram made of a four-byte query tag and the 16-byte app id is
 * answered by the host's Intercept hook. The answer carries the reply tag, the app id, the 64-bit
 * instance and the session name. A client connects, sends Join with its name and waits for
 * Welcome, which carries its id and the player list. The host tells the others with Add and Remove
 * messages. Data messages carry a kind byte, the sender and recipient ids (little-endian) and the
 * payload.
 */
#include "platform/net_session.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace kv::platform::net {
namespace {

constexpr char kQuery[4] = {'K', 'V', 'M', 'Q'};
constexpr char kReply[4] = {'K', 'V', 'M', 'R'};
constexpr size_t kMaxName = 255;
// Channel 0 carries guaranteed traffic (control and guaranteed data), channel 1 the rest.
constexpr enet_uint8 kReliable = 0, kUnreliable = 1;

// The first byte of every ENet packet names its message kind.
enum Kind : uint8_t { kJoin = 'J', kWelcome = 'W', kAdd = 'A', kRemove = 'R', kData = 'D' };

// Ids are 31-bit and never 0, because 0 means "everybody" in Send and "not joined yet" in a peer's
// data field.
uint32_t RandomId() {
  static std::mt19937 gen(std::random_device{}());
  uint32_t id;
  do id = gen() & 0x7FFFFFFF;
  while (id == 0);
  return id;
}

// Every multi-byte field is little-endian, matching Reader.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutName(std::vector<uint8_t>& b, const std::string& name) {
  // Names are cut to 255 bytes and prefixed with their 16-bit length.
  const size_t n = std::min(name.size(), kMaxName);
  Put16(b, uint16_t(n));
  b.insert(b.end(), name.begin(), name.begin() + long(n));
}

// Reads little-endian fields from a received buffer; any read past the end marks it bad.
struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  bool bad = false;
  uint32_t U32() {
    if (at + 4 > n) return bad = true, 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(p[at + size_t(i)]) << (8 * i);
    at += 4;
    return v;
  }
  uint16_t U16() {
    if (at + 2 > n) return bad = true, 0;
    const uint16_t v = uint16_t(p[at] | (p[at + 1] << 8));
    at += 2;
    return v;
  }
  std::string Name() {
    const uint16_t len = U16();
    // A length over 255, or one that runs past the end, marks the buffer bad and yields an empty
    // name, so no read leaves the buffer.
    if (bad || len > kMaxName || at + len > n) return bad = true, std::string();
    std::string s(reinterpret_cast<const char*>(p + at), len);
    at += len;
    return s;
  }
};

ENetPacket* MakePacket(const std::vector<uint8_t>& b, bool reliable) {
  return enet_packet_create(b.data(), b.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
}

}  // namespace

// The host and a client keep the same struct; `hosting` selects which receive path Poll takes.
struct Session::Impl {
  ENetHost* host = nullptr;
  ENetPeer* server = nullptr;  // a client's connection to the host
  bool hosting = false, open = false;
  AppId app{};
  uint64_t instance = 0;
  std::string name;
  int max_players = 0;
  uint32_t own_id = 0;
  std::string own_name;
  std::vector<Player> others;

  // A single process-wide pointer to the hosting session. It is needed because the ENet intercept
  // callback receives only the host. A later Create on any Session replaces it.
  static Impl*& Hosting() {
    static Impl* h = nullptr;
    return h;
  }

  // Answers session queries that arrive on the host's socket before ENet sees them.
  static int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
    const uint8_t* d = host->receivedData;
    const size_t n = host->receivedDataLength;
    // Returning 0 lets ENet handle the datagram normally, and returning 1 swallows it. Anything
    // starting with the query tag is swallowed, even when it is not meant for this session.
    if (n < 4 || std::memcmp(d, kQuery, 4) != 0) return 0;
    Impl* self = Hosting();
    // Only a 20-byte query naming this host's app id gets a reply.
    if (!self || self->host != host || n != 20 || std::memcmp(d + 4, self->app.data(), 16) != 0) return 1;
    std::vector<uint8_t> r(kReply, kReply + 4);
    r.insert(r.end(), self->app.begin(), self->app.end());
    // The instance is sent low half first, which FindSessions reassembles.
    Put32(r, uint32_t(self->instance));
    Put32(r, uint32_t(self->instance >> 32));
    PutName(r, self->name);
    ENetBuffer buf{r.data(), r.size()};
    // The reply goes straight back to the querying address on the host's own socket, outside
    // ENet's connections.
    enet_socket_send(host->socket, &host->receivedAddress, &buf, 1);
    return 1;
  }

  // Player ids are stored in each peer's data pointer. Id 0 never matches, so peers that have not
  // joined are not found.
  ENetPeer* PeerOf(uint32_t id) {
    if (!host) return nullptr;
    for (size_t i = 0; i < host->peerCount; ++i) {
      ENetPeer* p = &host->peers[i];
      if (p->state == ENET_PEER_STATE_CONNECTED && uint32_t(reinterpret_cast<uintptr_t>(p->data)) == id && id != 0) return p;
    }
    return nullptr;
  }

  void SendTo(ENetPeer* peer, const std::vector<uint8_t>& b, bool reliable) {
    if (peer) enet_peer_send(peer, reliable ? kReliable : kUnreliable, MakePacket(b, reliable));
  }

  // The host sends to every connected player but `except`.
  void SendAll(const std::vector<uint8_t>& b, bool reliable, ENetPeer* except) {
    for (size_t i = 0; i < host->peerCount; ++i) {
      ENetPeer* p = &host->peers[i];
      // Peers with null data have connected but not joined, so they receive no broadcasts.
      if (p != except && p->state == ENET_PEER_STATE_CONNECTED && p->data) SendTo(p, b, reliable);
    }
  }

  void RemovePlayer(uint32_t id) {
    others.erase(std::remove_if(others.begin(), others.end(), [id](const Player& p) { return p.id == id; }),
                 others.end());
  }

  // Runs on the host only. A peer's first Join gives it an id. Later Joins are ignored, and so is
  // any data from a peer without an id.
  void HostReceive(ENetPeer* peer, const uint8_t* d, size_t n, bool reliable, std::vector<Packet>* out) {
    const uint32_t pid = uint32_t(reinterpret_cast<uintptr_t>(peer->data));
    if (d[0] == kJoin && pid == 0) {
      // The Join payload is the raw name with no length prefix, cut to 255 bytes.
      const std::string player(reinterpret_cast<const char*>(d + 1), std::min(n - 1, kMaxName));
      // The host counts itself. With max_players 4 and two others, 2 + 1 >= 4 is false, so the
      // newcomer joins. With three others the newcomer is disconnected.
      if (max_players > 0 && int(others.size()) + 1 >= max_players) {
        enet_peer_disconnect(peer, 0);
        return;
      }
      uint32_t id;
      // A new id is drawn until it clashes with neither the host's id nor a connected player's.
      do id = RandomId();
      while (id == own_id || PeerOf(id));
      peer->data = reinterpret_cast<void*>(uintptr_t(id));
      // Welcome holds the new id, then a count that includes the host, then the host's id and
      // name, then every other player in join order.
      std::vector<uint8_t> w{kWelcome};
      Put32(w, id);
      Put32(w, uint32_t(others.size() + 1));
      Put32(w, own_id);
      PutName(w, own_name);
      for (const Player& p : others) Put32(w, p.id), PutName(w, p.name);
      SendTo(peer, w, true);
      std::vector<uint8_t> a{kAdd};
      Put32(a, id);
      PutName(a, player);
      // Everyone else is told of the newcomer before the host adds it to its own list.
      SendAll(a, true, peer);
      others.push_back({id, player});
      return;
    }
    // A Data message needs the kind byte and two ids: 1 + 4 + 4 = 9 bytes.
    if (d[0] != kData || pid == 0 || n < 9) return;
    Reader r{d + 1, n - 1};
    r.U32();  // the claimed sender: the host knows better
    const uint32_t to = r.U32();
    std::vector<uint8_t> fwd(d, d + n);
    // The sender field is overwritten with the id the host assigned, so a client cannot pose as
    // another player.
    for (int i = 0; i < 4; ++i) fwd[1 + size_t(i)] = uint8_t(pid >> (8 * i));
    // Recipient 0 means everyone: the host keeps a copy and relays to all other joined peers. A
    // message for one player goes to that peer only. One for an unknown id is dropped, because
    // PeerOf returns null.
    if (to == 0 || to == own_id) out->push_back({pid, std::vector<uint8_t>(d + 9, d + n)});
    if (to == 0) SendAll(fwd, reliable, peer);
    else if (to != own_id) SendTo(PeerOf(to), fwd, reliable);
  }

  void ClientReceive(const uint8_t* d, size_t n, std::vector<Packet>* out) {
    Reader r{d + 1, n - 1};
    switch (d[0]) {
      case kAdd: {
        const uint32_t id = r.U32();
        std::string player = r.Name();
        if (!r.bad && id != 0 && id != own_id) {
          // Removing first keeps a single entry per id when an Add is repeated.
          RemovePlayer(id);
          others.push_back({id, player});
        }
        break;
      }
      case kRemove: {
        const uint32_t id = r.U32();
        if (!r.bad) RemovePlayer(id);
        break;
      }
      case kData: {
        const uint32_t from = r.U32();
        r.U32();
        // The payload starts after the 9-byte header.
        if (!r.bad) out->push_back({from, std::vector<uint8_t>(d + 9, d + n)});
        break;
      }
      default: break;
    }
  }

  // Parses the host's answer to Join. Only a complete message with a nonzero id changes own_id and
  // the list.
  bool Welcome(const uint8_t* d, size_t n) {
    if (n < 1 || d[0] != kWelcome) return false;
    Reader r{d + 1, n - 1};
    const uint32_t id = r.U32();
    const uint32_t count = r.U32();
    std::vector<Player> list;
    // The loop stops at 4096 entries, so a huge claimed count cannot make it run long.
    for (uint32_t i = 0; i < count && !r.bad && i < 4096; ++i) {
      Player p;
      p.id = r.U32();
      p.name = r.Name();
      if (!r.bad) list.push_back(p);
    }
    if (r.bad || id == 0) return false;
    own_id = id;
    others = std::move(list);
    return true;
  }

  // Peers are dropped at once without waiting for acknowledgement. The flush then sends the
  // disconnect datagrams before the host is destroyed. On a closed session only the fields are
  // reset.
  void Destroy() {
    if (host) {
      for (size_t i = 0; i < host->peerCount; ++i)
        if (host->peers[i].state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(&host->peers[i], 0);
      enet_host_flush(host);
      enet_host_destroy(host);
    }
    if (Hosting() == this) Hosting() = nullptr;
    host = nullptr;
    server = nullptr;
    open = hosting = false;
    others.clear();
    own_id = 0;
  }
};

bool Available() {
  // ENet is started at most once per process. A failure is remembered, and later calls return
  // false without retrying.
  static const bool ok = [] {
    if (enet_initialize() != 0) return false;
    std::atexit(enet_deinitialize);
    return true;
  }();
  return ok;
}

std::vector<FoundSession> FindSessions(const AppId& app, const std::string& address, uint16_t port, int wait_ms) {
  std::vector<FoundSession> found;
  if (!Available()) return found;
  ENetAddress to{};
  to.port = port;
  // An empty address means broadcast, and an address that cannot be resolved returns nothing.
  if (address.empty()) {
    to.host = ENET_HOST_BROADCAST;
  } else if (enet_address_set_host(&to, address.c_str()) != 0) {
    return found;
  }
  ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  if (s == ENET_SOCKET_NULL) return found;
  if (address.empty()) enet_socket_set_option(s, ENET_SOCKOPT_BROADCAST, 1);
  enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
  std::vector<uint8_t> q(kQuery, kQuery + 4);
  q.insert(q.end(), app.begin(), app.end());
  ENetBuffer qb{q.data(), q.size()};
  const auto start = std::chrono::steady_clock::now();
  int sent = 0;
  for (;;) {
    // With wait_ms 900, queries go out at 0, 300 and 600 ms. Each wait lasts at most 150 ms
    // (wait_ms / 6, but at least 1 ms), so later sends are not held up.
    const int elapsed =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    // The question goes out three times, in case a datagram is lost.
    if (sent < 3 && elapsed >= sent * (wait_ms / 3)) {
      enet_socket_send(s, &to, &qb, 1);
      if (address.empty()) {
        // This machine belongs to the local network too; where broadcasts are not looped
        // back (no interface but loopback), it is asked directly.
        ENetAddress self{};
        self.host = ENET_HOST_ANY;
        enet_address_set_host_ip(&self, "127.0.0.1");
        self.port = port;
        enet_socket_send(s, &self, &qb, 1);
      }
      ++sent;
    }
    if (elapsed >= wait_ms) break;
    enet_uint32 cond = ENET_SOCKET_WAIT_RECEIVE;
    // A socket error ends the search with whatever has been found so far.
    if (enet_socket_wait(s, &cond, enet_uint32(std::min(wait_ms - elapsed, std::max(1, wait_ms / 6)))) != 0) break;
    if (!(cond & ENET_SOCKET_WAIT_RECEIVE)) continue;
    uint8_t buf[512];
    ENetBuffer rb{buf, sizeof buf};
    ENetAddress from{};
    const int n = enet_socket_receive(s, &from, &rb, 1);
    // A reply needs at least 28 bytes: a 4-byte tag, a 16-byte app id and an 8-byte instance.
    // Reader checks the name.
    if (n < 28 || std::memcmp(buf, kReply, 4) != 0 || std::memcmp(buf + 4, app.data(), 16) != 0) continue;
    Reader r{buf + 20, size_t(n) - 20};
    FoundSession f;
    f.instance = r.U32();
    f.instance |= uint64_t(r.U32()) << 32;
    f.name = r.Name();
    f.host = from.host;
    f.port = from.port;
    if (r.bad) continue;
    // Replies are deduplicated by instance, because repeated queries and the loopback copy can
    // bring several answers from one host.
    if (std::none_of(found.begin(), found.end(), [&](const FoundSession& x) { return x.instance == f.instance; }))
      found.push_back(f);
  }
  enet_socket_destroy(s);
  return found;
}

// Takes the first IPv4 address whose top byte is not 127, in the order getifaddrs lists them.
std::string LocalAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string out;
  for (ifaddrs* a = list; a && out.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out = text;
  }
  freeifaddrs(list);
  return out;
}

Session::Session() : impl_(std::make_unique<Impl>()) {}
Session::~Session() { Close(); }

bool Session::Create(const AppId& app, uint16_t port, const std::string& name, int max_players,
                     const std::string& player) {
  Close();
  if (!Available()) return false;
  Impl& m = *impl_;
  ENetAddress addr{};
  addr.host = ENET_HOST_ANY;
  addr.port = port;
  // There is one peer slot per other player: max_players 4 gives 3 slots, 1 gives one, and 0 (no
  // limit) gives 64.
  const size_t peers = max_players > 1 ? size_t(max_players - 1) : max_players == 1 ? 1 : 64;
  m.host = enet_host_create(&addr, peers, 2, 0, 0);
  if (!m.host) return false;
  // The hook lets the host answer discovery queries on the same port as game traffic.
  m.host->intercept = &Impl::Intercept;
  m.app = app;
  m.instance = (uint64_t(RandomId()) << 32) | RandomId();
  m.name = name;
  m.max_players = max_players;
  m.own_id = RandomId();
  m.own_name = player;
  m.hosting = m.open = true;
  Impl::Hosting() = &m;
  return true;
}

bool Session::Join(const AppId& app, const FoundSession& session, const std::string& player, int wait_ms) {
  Close();
  if (!Available()) return false;
  Impl& m = *impl_;
  // A client needs a single peer slot, for its connection to the host.
  m.host = enet_host_create(nullptr, 1, 2, 0, 0);
  if (!m.host) return false;
  ENetAddress to{};
  to.host = session.host;
  to.port = session.port;
  m.server = enet_host_connect(m.host, &to, 2, 0);
  if (!m.server) {
    m.Destroy();
    return false;
  }
  m.app = app;
  m.instance = session.instance;
  m.name = session.name;
  m.own_name = player;
  const auto start = std::chrono::steady_clock::now();
  ENetEvent ev;
  for (;;) {
    const int left = wait_ms - int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
    // ENet is serviced in steps of at most 50 ms until Welcome arrives, the host disconnects or
    // wait_ms runs out.
    if (left <= 0 || enet_host_service(m.host, &ev, enet_uint32(std::min(left, 50))) < 0) break;
    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
      std::vector<uint8_t> j{kJoin};
      j.insert(j.end(), player.begin(), player.begin() + long(std::min(player.size(), kMaxName)));
      m.SendTo(m.server, j, true);
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // Any packet that is not a valid Welcome is discarded while waiting.
      const bool ok = m.Welcome(ev.packet->data, ev.packet->dataLength);
      enet_packet_destroy(ev.packet);
      if (ok) {
        m.open = true;
        return true;
      }
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
      break;
    }
  }
  m.Destroy();
  return false;
}

void Session::Close() { impl_->Destroy(); }
bool Session::Open() const { return impl_->open; }
bool Session::IsHost() const { return impl_->hosting; }
uint32_t Session::OwnId() const { return impl_->own_id; }
const std::vector<Player>& Session::Others() const { return impl_->others; }

bool Session::Send(uint32_t to, const uint8_t* data, size_t size, bool guaranteed) {
  Impl& m = *impl_;
  // Payloads over kMaxPacket are refused, which keeps every Data message within the receive limit
  // of kMaxPacket + 9.
  if (!m.open || size > kMaxPacket) return false;
  std::vector<uint8_t> b{kData};
  Put32(b, m.own_id);
  Put32(b, to);
  b.insert(b.end(), data, data + size);
  if (m.hosting) {
    if (to == 0) {
      m.SendAll(b, guaranteed, nullptr);
    } else {
      ENetPeer* p = m.PeerOf(to);
      if (!p) return false;
      m.SendTo(p, b, guaranteed);
    }
  } else {
    // A client checks the recipient against its own list but always sends through the host, which
    // delivers the message.
    if (to != 0 && std::none_of(m.others.begin(), m.others.end(), [to](const Player& p) { return p.id == to; }))
      return false;
    m.SendTo(m.server, b, guaranteed);
  }
  // The flush makes the packet leave now instead of at the next Poll.
  enet_host_flush(m.host);
  return true;
}

void Session::Poll(std::vector<Packet>* out) {
  Impl& m = *impl_;
  if (!m.host) return;
  ENetEvent ev;
  // A zero timeout handles only what has already arrived.
  while (m.host && enet_host_service(m.host, &ev, 0) > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_RECEIVE: {
        const uint8_t* d = ev.packet->data;
        const size_t n = ev.packet->dataLength;
        const bool reliable = (ev.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        // Empty packets, and packets longer than the largest Data message, are dropped unread.
        if (n >= 1 && n <= kMaxPacket + 9) {
          if (m.hosting) m.HostReceive(ev.peer, d, n, reliable, out);
          else m.ClientReceive(d, n, out);
        }
        enet_packet_destroy(ev.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT:
        if (m.hosting) {
          const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(ev.peer->data));
          // Clearing the data pointer stops the slot from counting as a joined player.
          ev.peer->data = nullptr;
          if (id != 0) {
            m.RemovePlayer(id);
            std::vector<uint8_t> r{kRemove};
            Put32(r, id);
            m.SendAll(r, true, nullptr);
          }
        } else {
          // The host has gone: the session is over.
          m.Destroy();
          return;
        }
        break;
      default: break;
    }
  }
  // Sends the acknowledgements and relayed packets queued during this poll.
  if (m.host) enet_host_flush(m.host);
}

}  // namespace kv::platform::net
