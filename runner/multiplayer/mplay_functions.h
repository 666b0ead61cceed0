// The multiplayer functions (mplay_...): one connection, one session with one local
// player, shared data that every write sends to all players, and messages with an id and a
// value sent to one player or all and queued on arrival. Traffic is fetched only when a
// function that reads data or messages is called.
#pragma once

namespace kv {

void RegisterMultiplayerFunctions();

}  // namespace kv
