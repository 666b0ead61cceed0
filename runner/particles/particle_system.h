// Particle types, particle systems and their elements (emitters, attractors, destroyers,
// deflectors, changers): the records, the per-step update and the drawing. Particles are
// plain records in one contiguous array per system; an update allocates nothing per
// particle.
#pragma once

#include <cstdint>
#include <vector>

namespace kv {
class CSprite;
}

namespace kv::particles {

struct RParticleType {
  bool in_use = false;
  int32_t sprite = -1;
  bool animate = true, stretch = false, random_frame = false;
  int32_t shape = 0;
  double size_min = 1, size_max = 1, size_increase = 0, size_wiggle = 0;
  double xscale = 1, yscale = 1;
  int32_t life_min = 100, life_max = 100;
  int32_t death_type = 0, death_number = 0;
  int32_t step_type = 0, step_number = 0;
  double speed_min = 0, speed_max = 0, speed_increase = 0, speed_wiggle = 0;
  double dir_min = 0, dir_max = 0, dir_increase = 0, dir_wiggle = 0;
  double gravity = 0, gravity_direction = 270;
  double angle_min = 0, angle_max = 0, angle_increase = 0, angle_wiggle = 0;
  bool angle_relative = false;
  int32_t colour_mode = 0;
  double colour[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
  double alpha1 = 1, alpha2 = 1, alpha3 = 1;
  bool additive = false;
};

struct RParticle {
  bool alive;
  int32_t type;
  int32_t age, life;
  double x, y, xprevious, yprevious;
  double speed, direction, angle;
  int32_t colour;
  double alpha, size;
  int32_t frame_offset, random_key;
};

struct REmitter {
  bool in_use = false;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t distribution = 0, shape = 0, type = 0, number = 0;
};
struct RAttractor {
  bool in_use = false;
  double x = 0, y = 0, force = 0, distance = 0;
  int32_t kind = 0;
  bool additive = true;
};
struct RDestroyer {
  bool in_use = false;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t shape = 0;
};
struct RDeflector {
  bool in_use = false;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t kind = 0;
  double friction = 0;
};
struct RChanger {
  bool in_use = false;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int32_t shape = 0, type1 = -1, type2 = -1, kind = 0;
};

struct RParticleSystem {
  bool in_use = false;
  std::vector<RParticle> particles;
  std::vector<REmitter> emitters;
  std::vector<RAttractor> attractors;
  std::vector<RDestroyer> destroyers;
  std::vector<RDeflector> deflectors;
  std::vector<RChanger> changers;
  bool old_to_new = true;
  double depth = 0;
  double x = 0, y = 0;
  bool auto_update = true, auto_draw = true;
};

// What the particles need of the layers above them.
struct ParticleHooks {
  double (*room_speed)() = nullptr;
  double (*fps)() = nullptr;
  double (*room_width)() = nullptr;
  double (*room_height)() = nullptr;
};
ParticleHooks& Hooks();

// ---- types ----
int32_t CreateType();
void DestroyType(int64_t id);
bool TypeExists(int64_t id);
RParticleType* Type(int64_t id);
void ClearType(int64_t id);

// ---- systems ----
int32_t CreateSystem();
void DestroySystem(int64_t id);
void DestroyAllSystems();
bool SystemExists(int64_t id);
RParticleSystem* System(int64_t id);
void ClearSystem(int64_t id);
int32_t SystemCount();

// Particles of a type at (x, y) (n < 1 makes none); with a colour, each takes that colour.
void CreateParticles(RParticleSystem& s, double x, double y, int64_t type, int64_t n);
void CreateParticlesColoured(RParticleSystem& s, double x, double y, int64_t type, int64_t colour, int64_t n);
// The emitter's burst of n particles of a type (n < 0: one with chance 1 / -n).
void Burst(RParticleSystem& s, const REmitter& e, int64_t type, int64_t n);

// One update of a system (the seven stages in their order).
void UpdateSystem(int64_t id);
// Every system with automatic update, in index order: once per step, by the main loop.
void UpdateAll();
void DrawSystem(int64_t id);

// For the room drawing pass: the largest depth of the automatically drawn systems, the
// largest such depth below `depth` (both -1e9 when there is none), and drawing every
// automatically drawn system within 0.01 of a depth.
double MaxAutoDrawDepth();
double NextAutoDrawDepth(double depth);
void DrawSystemsAt(double depth);

// The fourteen built-in shape sprites (made when the first system is created).
void MakeShapes();
const CSprite* ShapeSprite(int64_t shape);

// Everything back to the start (tests, a game restart).
void ResetAll();

}  // namespace kv::particles
