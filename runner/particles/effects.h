// The ready-made effects (effect_create_below, effect_create_above, effect_clear).
#pragma once

#include <cstdint>

namespace kv::particles {

// kind 0..11, size 0 small, 2 large, anything else medium; other kinds make nothing but
// still set up the effect systems and types.
void CreateEffect(bool above, int64_t kind, double x, double y, int64_t size, int64_t colour);
// Removes every particle of both effect systems (also when a new room is entered).
void ClearEffects();
void ResetEffects();

}  // namespace kv::particles

namespace kv {
void RegisterParticleFunctions();
}
