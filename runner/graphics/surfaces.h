// Surfaces: off-screen pictures the game draws into and then draws, saves, copies or reads
// back. Each is a render-target texture of the render device with the size the game asked
// for; while one is the drawing target, every drawing lands in it.
#pragma once

#include <cstdint>

namespace kv {

class TBitmap32;

namespace surfaces {

int32_t Create(int32_t width, int32_t height);  // -1 when the texture cannot be made
bool Exists(int64_t id);
void Free(int64_t id);
// Frees every surface (the device reset does, since render targets do not survive it).
void FreeAll();
int32_t Width(int64_t id);    // -1 when it does not exist
int32_t Height(int64_t id);
int32_t Texture(int64_t id);
bool SetTarget(int64_t id);
bool ResetTarget();
int32_t CurrentTarget();
// A copy of a rectangle of the surface, clipped to it; false when nothing is left.
bool Capture(int64_t id, int64_t x, int64_t y, int64_t w, int64_t h, TBitmap32* out);
// The part of the source at (sx, sy, sw, sh) into the destination at (dx, dy), clipped.
void CopyPart(int64_t dest, int64_t dx, int64_t dy, int64_t src, int64_t sx, int64_t sy,
              int64_t sw, int64_t sh);

}  // namespace surfaces

void RegisterSurfaceFunctions();

}  // namespace kv
