// The resource functions of game code: sprites and backgrounds (image_resource_functions),
// scripts, time lines, objects and rooms (game_resource_functions).
#pragma once

namespace kv {

void RegisterImageResourceFunctions();
void RegisterGameResourceFunctions();

}  // namespace kv
