// The twelve ready-made effects: two ordinary particle systems (below the instances at
// depth 100000, above them at -100000) and preset particle types, one per kind and size,
// set again on every call so the presets always hold.
#include "particles/effects.h"

#include <array>
#include <cmath>

#include "base/random.h"
#include "particles/particle_system.h"
#include "script/value.h"

namespace kv::particles {
namespace {

// Ids of the two effect systems, -1 until EnsureSystems creates them.
int32_t g_lower = -1, g_upper = -1;
// Types are created once per reset; later calls only reset their settings through Fresh.
bool g_types_made = false;
// Explosion: two types per size; kinds 1 to 9: one per size; rain and snow: one each.
std::array<std::array<int32_t, 2>, 3> g_explosion;
// Indexed by kind and then size; row 0 is never assigned, as explosions use g_explosion.
std::array<std::array<int32_t, 3>, 10> g_kind;
int32_t g_rain = -1, g_snow = -1;

// A hook may be missing, and then the fallback is used.
double Call(double (*f)(), double fallback) { return f ? f() : fallback; }

// So that effects look alike at every room speed.
double TimeFactor() {
  // Below 30 room speed or fps nothing is scaled; otherwise speeds are multiplied and lives
  // divided by this. Speed 60 at 60 fps gives 0.5; speed 60 at 40 fps has ratio 1.5, so it gives
  // 30/40 = 0.75.
  const double s = Call(Hooks().room_speed, 30), f = Call(Hooks().fps, 30);
  if (s <= 30 || f <= 30) return 1;
  return s / f < 1.2 ? 30 / s : 30 / f;
}

// A system the game destroyed is created again with the same depth.
void EnsureSystems() {
  if (!SystemExists(g_lower)) {
    g_lower = CreateSystem();
    System(g_lower)->depth = 100000;
  }
  if (!SystemExists(g_upper)) {
    g_upper = CreateSystem();
    System(g_upper)->depth = -100000;
  }
}

// Types are not recreated when the game destroys one; Fresh then returns null and that preset is
// skipped.
void EnsureTypes() {
  if (g_types_made) return;
  g_types_made = true;
  for (auto& size : g_explosion)
    for (int32_t& t : size) t = CreateType();
  for (size_t kind = 1; kind <= 9; ++kind)
    for (int32_t& t : g_kind[kind]) t = CreateType();
  g_rain = CreateType();
  g_snow = CreateType();
}

// A type at its defaults again, ready for the preset's settings; null when the game
// destroyed it.
RParticleType* Fresh(int32_t id) {
  // The id stays the same; the reset drops whatever settings the game or the last call left.
  RParticleType* t = Type(id);
  if (!t) return nullptr;
  *t = RParticleType{};
  t->in_use = true;
  return t;
}

// Rounds half to even: 15 steps at tf 0.75 give 20, and 25 steps at tf 2 give 12.
int32_t Life(double steps, double tf) { return int32_t(RoundHalfEven(steps / tf)); }

// The middle alpha is the mean, so the fade is even: 0.6 and 0 give 0.3.
void Alpha2(RParticleType& t, double a, double b) {
  t.alpha1 = a;
  t.alpha3 = b;
  t.alpha2 = (a + b) / 2;
}

}  // namespace

// Systems and types are set up before kind is checked, so an unknown kind still creates them.
void CreateEffect(bool above, int64_t kind, double x, double y, int64_t size_arg, int64_t colour) {
  EnsureSystems();
  EnsureTypes();
  if (kind < 0 || kind > 11) return;
  RParticleSystem* sys = System(above ? g_upper : g_lower);
  if (!sys) return;
  // Size 0 is small, 2 large, and every other value, including negatives, medium.
  const int z = size_arg == 0 ? 0 : size_arg == 2 ? 2 : 1;
  const double tf = TimeFactor();
  auto create = [&](int32_t type, double px, double py, int64_t c, int64_t n) {
    CreateParticlesColoured(*sys, px, py, type, c, n);
  };
  switch (kind) {
    // Twenty coloured particles spread outward and slow down, and one particle of colour 0 grows
    // at the faster rate inc_b.
    case 0: {  // explosion
      static const double size[3] = {0.1, 0.3, 0.4}, inc_a[3] = {0.05, 0.1, 0.2}, inc_b[3] = {0.1, 0.2, 0.4};
      static const double speed[3] = {2, 4, 7}, slow[3] = {-0.1, -0.18, -0.2};
      static const double life_lo[3] = {10, 12, 15}, life_hi[3] = {15, 17, 20}, life_b[3] = {15, 17, 20};
      if (RParticleType* t = Fresh(g_explosion[size_t(z)][0])) {
        t->shape = 10;
        t->size_min = t->size_max = size[z];
        t->size_increase = inc_a[z] * tf;
        t->angle_min = 0, t->angle_max = 360;
        t->dir_min = 0, t->dir_max = 360;
        t->speed_min = t->speed_max = speed[z] * tf;
        t->speed_increase = slow[z] * tf;
        Alpha2(*t, 0.6, 0);
        t->life_min = Life(life_lo[z], tf), t->life_max = Life(life_hi[z], tf);
      }
      if (RParticleType* t = Fresh(g_explosion[size_t(z)][1])) {
        t->shape = 10;
        t->size_min = t->size_max = size[z];
        t->size_increase = inc_b[z] * tf;
        t->angle_min = 0, t->angle_max = 360;
        Alpha2(*t, 0.8, 0);
        t->life_min = t->life_max = Life(life_b[z], tf);
      }
      // The game's colour goes to the twenty outward particles.
      create(g_explosion[size_t(z)][0], x, y, colour, 20);
      create(g_explosion[size_t(z)][1], x, y, 0, 1);
      break;
    }
    // Both start at size 0 and grow; the ellipse differs only in its half yscale and faster
    // growth.
    case 1:
    case 2: {  // ring, ellipse
      static const double ring_inc[3] = {0.15, 0.25, 0.4}, ellipse_inc[3] = {0.2, 0.35, 0.6};
      static const double life_lo[3] = {10, 13, 18}, life_hi[3] = {12, 15, 20};
      const int32_t id = g_kind[size_t(kind)][size_t(z)];
      if (RParticleType* t = Fresh(id)) {
        t->shape = 6;
        t->size_min = t->size_max = 0;
        t->size_increase = (kind == 1 ? ring_inc[z] : ellipse_inc[z]) * tf;
        if (kind == 2) t->xscale = 1, t->yscale = 0.5;
        Alpha2(*t, 1, 0);
        t->life_min = Life(life_lo[z], tf), t->life_max = Life(life_hi[z], tf);
      }
      create(id, x, y, colour, 1);
      break;
    }
    // Particles fly in every direction with a random speed and fall under gravity towards 270
    // degrees; the count grows with size, 75 to 250.
    case 3: {  // firework
      static const double speed_hi[3] = {3, 6, 8}, life_lo[3] = {15, 20, 30}, life_hi[3] = {25, 30, 40};
      static const double gravity[3] = {0.1, 0.15, 0.17};
      static const int count[3] = {75, 150, 250};
      const int32_t id = g_kind[3][size_t(z)];
      if (RParticleType* t = Fresh(id)) {
        t->shape = 8;
        t->size_min = 0.1, t->size_max = 0.2;
        t->speed_min = 0.5 * tf, t->speed_max = speed_hi[z] * tf;
        t->dir_min = 0, t->dir_max = 360;
        Alpha2(*t, 1, 0.4);
        t->life_min = Life(life_lo[z], tf), t->life_max = Life(life_hi[z], tf);
        t->gravity = gravity[z] * tf, t->gravity_direction = 270;
      }
      create(id, x, y, colour, count[z]);
      break;
    }
    // Smokeup differs only by a fixed direction of 90 and a speed; both scatter times[z] single
    // particles around (x, y).
    case 4:
    case 5: {  // smoke, smokeup
      static const double size_lo[3] = {0.2, 0.4, 0.4}, size_hi[3] = {0.4, 0.7, 1}, life[3] = {25, 30, 50};
      static const double up_lo[3] = {3, 5, 6}, up_hi[3] = {4, 6, 7};
      static const int times[3] = {6, 11, 16}, spread[3] = {10, 30, 60};
      const int32_t id = g_kind[size_t(kind)][size_t(z)];
      if (RParticleType* t = Fresh(id)) {
        t->shape = 10;
        t->size_min = size_lo[z], t->size_max = size_hi[z];
        t->size_increase = -0.01 * tf;
        Alpha2(*t, 0.4, 0);
        t->life_min = t->life_max = Life(life[z], tf);
        if (kind == 5) {
          t->speed_min = up_lo[z] * tf, t->speed_max = up_hi[z] * tf;
          t->dir_min = t->dir_max = 90;
        }
      }
      const int d = spread[z];
      for (int i = 0; i < times[z]; ++i) {
        // The offset is NextInt(d) less d/2, so it is centred on x.
        const double px = x + Random().NextInt(uint32_t(d)) - d / 2.0;
        const double py = y + Random().NextInt(uint32_t(d)) - d / 2.0;
        create(id, px, py, colour, 1);
      }
      break;
    }
    // One shrinking particle; only the shape depends on the kind.
    case 6:
    case 7:
    case 8: {  // star, spark, flare
      static const double size[3] = {0.4, 0.75, 1.2}, inc[3] = {-0.02, -0.03, -0.04}, life[3] = {20, 25, 30};
      const int32_t id = g_kind[size_t(kind)][size_t(z)];
      if (RParticleType* t = Fresh(id)) {
        t->shape = kind == 6 ? 4 : kind == 7 ? 9 : 8;
        t->size_min = t->size_max = size[z];
        t->size_increase = inc[z] * tf;
        t->angle_min = 0, t->angle_max = 360;
        t->life_min = t->life_max = Life(life[z], tf);
      }
      create(id, x, y, colour, 1);
      break;
    }
    // Alpha rises from 0 to 0.3 and back, so the cloud fades in and out over 100 steps scaled by
    // tf.
    case 9: {  // cloud
      static const double size[3] = {2, 4, 8};
      const int32_t id = g_kind[9][size_t(z)];
      if (RParticleType* t = Fresh(id)) {
        t->shape = 10;
        t->size_min = t->size_max = size[z];
        t->xscale = 1, t->yscale = 0.5;
        t->alpha1 = 0, t->alpha2 = 0.3, t->alpha3 = 0;
        t->life_min = t->life_max = Life(100, tf);
      }
      create(id, x, y, colour, 1);
      break;
    }
    // Drops start across 1.2 room widths from x 0 and between 10 and 30 pixels above the top; life
    // is a fifth of the room height, so 96 steps for height 480 at tf 1.
    case 10: {  // rain
      static const int times[3] = {2, 5, 9};
      const double w = Call(Hooks().room_width, 640), h = Call(Hooks().room_height, 480);
      if (RParticleType* t = Fresh(g_rain)) {
        t->shape = 3;
        t->size_min = 0.2, t->size_max = 0.3;
        t->angle_relative = true;
        t->speed_min = t->speed_max = 7 * tf;
        t->dir_min = t->dir_max = 260;
        t->alpha1 = t->alpha2 = t->alpha3 = 0.4;
        t->life_min = t->life_max = Life(h * 0.2, tf);
      }
      for (int i = 0; i < times[z]; ++i) {
        const double px = Random().NextReal() * 1.2 * w;
        const double py = double(Random().NextInt(20)) - 30;
        create(g_rain, px, py, colour, 1);
      }
      break;
    }
    // Flakes start from 60 pixels left of the room across 1.2 widths and live for half the room
    // height in steps.
    case 11: {  // snow
      static const int times[3] = {1, 3, 7};
      const double w = Call(Hooks().room_width, 640), h = Call(Hooks().room_height, 480);
      if (RParticleType* t = Fresh(g_snow)) {
        t->shape = 13;
        t->size_min = 0.1, t->size_max = 0.25;
        t->alpha1 = t->alpha2 = t->alpha3 = 0.6;
        t->angle_min = 0, t->angle_max = 360;
        t->speed_min = 2.5 * tf, t->speed_max = 3 * tf;
        t->dir_min = 240, t->dir_max = 300, t->dir_wiggle = 20;
        t->life_min = t->life_max = Life(h * 0.5, tf);
      }
      for (int i = 0; i < times[z]; ++i) {
        const double px = Random().NextReal() * 1.2 * w - 60;
        const double py = double(Random().NextInt(20)) - 30;
        create(g_snow, px, py, colour, 1);
      }
      break;
    }
  }
}

// Removes only particles; the types and any elements in the systems stay, and a system that no
// longer exists is skipped.
void ClearEffects() {
  if (RParticleSystem* s = System(g_lower)) s->particles.clear();
  if (RParticleSystem* s = System(g_upper)) s->particles.clear();
}

// Forgets the ids without destroying anything, so the next CreateEffect makes new systems and
// types.
void ResetEffects() {
  g_lower = g_upper = g_rain = g_snow = -1;
  g_types_made = false;
}

}  // namespace kv::particles
