// Room transitions: the picture of the old room blends into the picture of the new one over
// transition_steps + 1 frames, by one of the built-in kinds or a script the game defined.
#pragma once

#include <cstdint>

namespace kv {

// Before the old room is left: draws it into the old picture and makes the new picture the
// drawing target, so that the new room's first redraw lands there. Nothing when the kind
// does not exist or the pictures cannot be made.
void CaptureTransition(int32_t kind);
// After the new room's first redraw: plays the captured transition, true when one played.
bool PlayTransition();
// Gives up a captured transition that will not be played (the new room did not draw).
void DropTransition();
bool TransitionExists(int64_t kind);
// The frame f (0 to 1) of a transition kind drawn from the old and new pictures; public for
// the tests of the frames' geometry.
void DrawTransitionFrame(int32_t kind, int32_t old_picture, int32_t new_picture, double f);

void RegisterTransitionFunctions();

}  // namespace kv
