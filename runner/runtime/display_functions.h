// The display_, window_ and presentation functions of game code (display modes, the
// window's state and geometry, the region, the mouse in screen, window and room
// coordinates, synchronisation, automatic drawing and redrawing).
#pragma once

namespace kv {

void RegisterDisplayFunctions();

}  // namespace kv
