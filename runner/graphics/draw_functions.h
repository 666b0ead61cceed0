// The drawing functions of game code: colours and alpha, primitives, sprites and
// backgrounds, textures and blend modes, screen capture.
#pragma once

namespace kv {

void RegisterDrawFunctions();

}  // namespace kv
