/*
 * Keeps particle types and particle systems in two global slot vectors that are addressed by
 * integer ids, and creation reuses freed slots. Particles come from CreateParticles, from emitter
 * bursts and from death or step spawning, and MakeParticle builds each one by drawing values
 * within its type's ranges. UpdateSystem runs seven stages in a fixed order: ageing and spawning,
 * motion, deflectors, changers, destroyers, appearance, then emitters. DrawSystem draws each live
 * particle with its type's sprite, or with a built-in shape sprite when the type has none.
 * g_told_full runs parallel to g_systems, so the particle limit is reported once per system.
 */
#include "particles/particle_system.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/random.h"
#include "graphics/draw_context.h"
#include "graphics/draw_primitives.h"
#include "resources/game_data.h"
#include "resources/sprite.h"
#include "script/errors.h"
#include "script/value.h"

namespace kv::particles {
namespace {

// Radians per degree. Directions and angles are stored in degrees, and the sine is negated because
// screen y grows downward.
constexpr double kDegrees = std::numbers::pi / 180.0;
// The value the depth queries return when no automatically drawn system qualifies.
constexpr double kNoDepth = -1000000000.0;
// The most particles one system holds: far more than any effect needs, and little enough
// that a game asking for billions gets a message instead of exhausting the memory.
constexpr size_t kMaxParticles = size_t(1) << 22;

std::vector<RParticleType> g_types;
std::vector<RParticleSystem> g_systems;
// Indexed by system id, and grown by CreateSystem whenever g_systems grows.
std::vector<bool> g_told_full;  // per system: the limit was reported
// TypeOf returns this default type for a particle whose type slot was freed, so update and draw
// still read sane values.
const RParticleType kNoType{};

template <class T>
int32_t TakeSlot(std::vector<T>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    if (!v[i].in_use) {
      v[i] = T{};
      v[i].in_use = true;
      return int32_t(i);
    }
  v.emplace_back();
  v.back().in_use = true;
  return int32_t(v.size() - 1);
}

double Rand() { return Random().NextReal(); }
// Returns a value in 0..n-1. When n is below 1, it returns 0 without drawing a random number.
int32_t RandInt(int64_t n) { return n >= 1 ? int32_t(Random().NextInt(uint32_t(std::min<int64_t>(n, UINT32_MAX)))) : 0; }

// A value between min and max; no random number is drawn when max <= min.
double Linear(double lo, double hi) { return hi <= lo ? lo : lo + (hi - lo) * Rand(); }

// Kind 0 (and any kind other than 1 or 2) is uniform. Kinds 1 and 2 rejection-sample a Gaussian on
// [-3, 3). Kind 1 maps x linearly, so values crowd the middle. Kind 2 moves the negative half up
// by 6, so values crowd both ends: with lo=0 and hi=1, x=0.5 gives 0.083 and x=-0.5 gives 0.917.
double Value(double lo, double hi, int32_t kind) {
  if (hi <= lo) return lo;
  if (kind != 1 && kind != 2) return lo + (hi - lo) * Rand();
  double x;
  do {
    x = (Rand() - 0.5) * 6;
  } while (!(std::exp(-x * x / 2) > Rand()));
  if (kind == 1) return lo + (hi - lo) * (x + 3) / 6;
  if (x < 0) x += 6;
  return lo + (hi - lo) * x / 6;
}

const RParticleType& TypeOf(int32_t t) {
  return t >= 0 && size_t(t) < g_types.size() && g_types[size_t(t)].in_use ? g_types[size_t(t)] : kNoType;
}

int32_t MergeColours(double c1, double c2, double amount) { return MergeColour(c1, c2, amount); }

// A fresh particle of an existing type at (x, y), its random values drawn in their order.
RParticle MakeParticle(int32_t type, double x, double y) {
  // The type must exist because this index is unchecked. The random draws come in a fixed order
  // (speed, direction, angle, life, colour, size, frame, key), so reordering them changes the
  // results for a given seed.
  const RParticleType& t = g_types[size_t(type)];
  RParticle p;
  p.alive = true;
  p.type = type;
  p.x = p.xprevious = x;
  p.y = p.yprevious = y;
  p.speed = Linear(t.speed_min, t.speed_max);
  p.direction = Linear(t.dir_min, t.dir_max);
  p.angle = Linear(t.angle_min, t.angle_max);
  // Life is rounded half-to-even and clamped into int32 before narrowing.
  p.life = int32_t(std::clamp<int64_t>(RoundHalfEven(Linear(t.life_min, t.life_max)), INT32_MIN, INT32_MAX));
  p.age = 0;
  switch (t.colour_mode) {
    case 3: {
      const int64_t r = RoundHalfEven(Linear(t.colour[0], t.colour[1]));
      const int64_t g = RoundHalfEven(Linear(t.colour[2], t.colour[3]));
      const int64_t b = RoundHalfEven(Linear(t.colour[4], t.colour[5]));
      // Mode 3 takes each channel from a pair of ranges and packs them with red lowest, so r=255,
      // g=0, b=0 gives 255.
      p.colour = int32_t(r + 256 * g + 65536 * b);
      break;
    }
    case 4: {
      const double h = double(RoundHalfEven(Linear(t.colour[0], t.colour[1])));
      const double s = double(RoundHalfEven(Linear(t.colour[2], t.colour[3])));
      const double v = double(RoundHalfEven(Linear(t.colour[4], t.colour[5])));
      p.colour = MakeColourHsv(h, s, v);
      break;
    }
    // Mode 5 is a random mix between the first two colours.
    case 5:
      p.colour = MergeColours(t.colour[0], t.colour[1], Rand());
      break;
    // Modes 0, 1 and 2 start from colour[0]. Stage 6 of the update recolours modes 1 and 2 on
    // every step.
    default:
      p.colour = int32_t(RoundHalfEven(t.colour[0]));
      break;
  }
  p.alpha = t.alpha1;
  p.size = Linear(t.size_min, t.size_max);
  p.frame_offset = t.random_frame ? RandInt(10000) : 0;
  // The key offsets the phases of the wiggles, so that particles of one type do not wiggle in
  // step.
  p.random_key = RandInt(100000);
  return p;
}

// Room in the system for n more particles; false (reported once) at the limit.
size_t Room(RParticleSystem& s, int64_t n, size_t id) {
  // Returns how many of the n particles fit under kMaxParticles. For example, with 4194300 held
  // and n=10, it returns 4. Callers pass n >= 1.
  const size_t have = s.particles.size();
  const size_t room = kMaxParticles > have ? kMaxParticles - have : 0;
  if (uint64_t(n) > room) {
    if (id < g_told_full.size() && !g_told_full[id]) {
      g_told_full[id] = true;
      ReportRuntimeError("Too many particles: a particle system holds at most 4194304.", false);
    }
    return room;
  }
  return size_t(n);
}

// Pointer arithmetic, so s must be an element of g_systems.
size_t IdOf(const RParticleSystem& s) { return size_t(&s - g_systems.data()); }

void Append(RParticleSystem& s, int32_t type, double x, double y, int64_t n) {
  // Room may return fewer than n, or zero.
  if (n < 1 || !TypeExists(type)) return;
  const size_t count = Room(s, n, IdOf(s));
  for (size_t i = 0; i < count; ++i) s.particles.push_back(MakeParticle(type, x, y));
}

// n < 0 stands for one particle with chance 1 / -n.
int64_t Chance(int64_t n) {
  // For example, n=-4 gives 1 with chance 1/4, and n=-1 always gives 1.
  if (n < 0) return RandInt(-n) == 0 ? 1 : 0;
  return n;
}

void RemoveDead(RParticleSystem& s) {
  auto& v = s.particles;
  // remove_if keeps the survivors in order, and the drawing order relies on that.
  v.erase(std::remove_if(v.begin(), v.end(), [](const RParticle& p) { return !p.alive; }), v.end());
}

// Shape 1 tests an ellipse and shape 2 a diamond, both in box coordinates normalised to -1..1, and
// any other shape tests the box. In the box 0..10, the point (9,9) gives nx=ny=0.8, which lies
// outside both the ellipse and the diamond but inside the box. Callers reject empty boxes, so the
// divisions are nonzero.
bool Inside(double x, double y, double xmin, double xmax, double ymin, double ymax, int32_t shape) {
  if (x < xmin || x > xmax || y < ymin || y > ymax) return false;
  if (shape != 1 && shape != 2) return true;
  const double nx = 2 * (x - (xmin + xmax) / 2) / (xmax - xmin);
  const double ny = 2 * (y - (ymin + ymax) / 2) / (ymax - ymin);
  return shape == 1 ? nx * nx + ny * ny <= 1 : std::fabs(nx) + std::fabs(ny) <= 1;
}

// A triangle wave from -1 to 1: position `phase` of a period of `period` steps, scaled.
double Wiggle(int64_t phase, int32_t period, double divisor) {
  // With period 24 and divisor 6, w runs through 0..4 and folds down above 2: phase 0 gives -1, 12
  // gives 1 and 15 gives 0.5.
  double w = double(phase % period) / divisor;
  if (w > 2) w = 4 - w;
  return w - 1;
}

}  // namespace

ParticleHooks& Hooks() {
  // A function-local static, made on first use.
  static ParticleHooks h;
  return h;
}

// ---- types ----

int32_t CreateType() { return TakeSlot(g_types); }
void DestroyType(int64_t id) {
  // Only frees the slot. Particles keep the id, read kNoType until a new type takes the slot, and
  // then follow the new type.
  if (TypeExists(id)) g_types[size_t(id)].in_use = false;
}
bool TypeExists(int64_t id) { return id >= 0 && uint64_t(id) < g_types.size() && g_types[size_t(id)].in_use; }
RParticleType* Type(int64_t id) { return TypeExists(id) ? &g_types[size_t(id)] : nullptr; }
// Restores the defaults but keeps the slot in use, so existing particles follow the defaults.
void ClearType(int64_t id) {
  if (TypeExists(id)) {
    g_types[size_t(id)] = RParticleType{};
    g_types[size_t(id)].in_use = true;
  }
}

// ---- systems ----

int32_t CreateSystem() {
  // Builds the built-in shape sprites the first time a system is created.
  MakeShapes();
  const int32_t id = TakeSlot(g_systems);
  // Every system id has a flag, and a reused slot starts unreported.
  if (g_told_full.size() < g_systems.size()) g_told_full.resize(g_systems.size());
  g_told_full[size_t(id)] = false;
  return id;
}
void DestroySystem(int64_t id) {
  // The reset record has in_use false.
  if (!SystemExists(id)) return;
  // The arrays are freed now; the slot is reused by a later creation.
  g_systems[size_t(id)] = RParticleSystem{};
}
void DestroyAllSystems() {
  // The slots stay in the vector, free for reuse.
  for (size_t i = 0; i < g_systems.size(); ++i) DestroySystem(int64_t(i));
}
bool SystemExists(int64_t id) { return id >= 0 && uint64_t(id) < g_systems.size() && g_systems[size_t(id)].in_use; }
RParticleSystem* System(int64_t id) { return SystemExists(id) ? &g_systems[size_t(id)] : nullptr; }
void ClearSystem(int64_t id) {
  // Drops all particles and elements and resets depth, offset, draw order and the auto flags,
  // keeping the id.
  if (!SystemExists(id)) return;
  g_systems[size_t(id)] = RParticleSystem{};
  g_systems[size_t(id)].in_use = true;
}
// Counts slots, free ones included.
int32_t SystemCount() { return int32_t(g_systems.size()); }

void CreateParticles(RParticleSystem& s, double x, double y, int64_t type, int64_t n) {
  // Range check before narrowing to int32.
  if (type < 0 || type > INT32_MAX) return;
  Append(s, int32_t(type), x, y, n);
}

void CreateParticlesColoured(RParticleSystem& s, double x, double y, int64_t type, int64_t colour, int64_t n) {
  // Only the particles appended by this call get the colour, truncated to int32.
  const size_t before = s.particles.size();
  CreateParticles(s, x, y, type, n);
  for (size_t i = before; i < s.particles.size(); ++i) s.particles[i].colour = int32_t(colour);
}

void Burst(RParticleSystem& s, const REmitter& e, int64_t type, int64_t n) {
  // A negative n becomes 0 or 1 here, before any check.
  n = Chance(n);
  if (n < 1 || type < 0 || type > INT32_MAX || !TypeExists(type)) return;
  const size_t count = Room(s, n, IdOf(s));
  // Both coordinates are drawn with the emitter's distribution. For distribution 2 on a non-line
  // shape, one coordinate, chosen at random, is replaced by a uniform one, so edge-crowding
  // applies on a single axis.
  auto draw = [&](double& u, double& v) {
    u = Value(0, 1, e.distribution);
    v = Value(0, 1, e.distribution);
    if (e.distribution == 2 && e.shape != 3) {
      if (Rand() >= 0.5) v = Linear(0, 1);
      else u = Linear(0, 1);
    }
  };
  for (size_t i = 0; i < count; ++i) {
    double u, v;
    draw(u, v);
    // Shapes 1 and 2 redraw until (u, v) lies inside the circle or diamond centred on (0.5, 0.5).
    if (e.shape == 1)
      while ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) > 0.25) draw(u, v);
    else if (e.shape == 2)
      while (std::fabs(u - 0.5) + std::fabs(v - 0.5) > 0.5) draw(u, v);
    double x, y;
    // A line uses u for both axes, placing particles on the diagonal from (xmin, ymin) to (xmax,
    // ymax).
    if (e.shape == 3) {
      x = e.xmin + u * (e.xmax - e.xmin);
      y = e.ymin + u * (e.ymax - e.ymin);
    } else {
      x = e.xmin + u * (e.xmax - e.xmin);
      y = e.ymin + v * (e.ymax - e.ymin);
    }
    s.particles.push_back(MakeParticle(int32_t(type), x, y));
  }
}

// ---- the update ----

void UpdateSystem(int64_t id) {
  RParticleSystem* sp = System(id);
  if (!sp) return;
  RParticleSystem& s = *sp;
  auto& ps = s.particles;

  // 1. Life, death and spawning.
  const size_t at_start = ps.size();
  // The bound fixed at the start keeps particles born in this loop from ageing or spawning in the
  // same step.
  for (size_t i = 0; i < at_start; ++i) {
    RParticle& p = ps[i];
    ++p.age;
    const RParticleType& t = TypeOf(p.type);
    // The position is copied before Append because push_back can reallocate ps and leave p
    // dangling.
    const double x = p.x, y = p.y;
    // A particle dies when its age reaches its life, so life 1 lasts one update and life 0 or less
    // dies on the first.
    if (p.age >= p.life) {
      p.alive = false;
      const int64_t n = Chance(t.death_number);
      if (n >= 1) Append(s, t.death_type, x, y, n);
    } else {
      const int64_t n = Chance(t.step_number);
      if (n >= 1) Append(s, t.step_type, x, y, n);
    }
    if (!System(id)) return;  // a system destroyed under our feet (never by this code)
  }
  // Removal waits until after the loop so that the indices stay valid during it.
  RemoveDead(s);

  // 2. Motion.
  bool attractors = false;
  for (const RAttractor& a : s.attractors) attractors |= a.in_use;
  for (RParticle& p : ps) {
    const RParticleType& t = TypeOf(p.type);
    p.xprevious = p.x;
    p.yprevious = p.y;
    p.speed += t.speed_increase;
    if (p.speed < 0) p.speed = 0;
    p.direction += t.dir_increase;
    p.angle += t.angle_increase;
    double sx = 0, sy = 0;
    // The velocity is built only when something can bend it. Direction 90 at speed 2 gives vx≈0
    // and vy=-2, which points up on screen.
    if (t.gravity != 0 || attractors) {
      double vx = std::cos(p.direction * kDegrees) * p.speed, vy = -std::sin(p.direction * kDegrees) * p.speed;
      if (t.gravity != 0) {
        vx += std::cos(t.gravity_direction * kDegrees) * t.gravity;
        vy -= std::sin(t.gravity_direction * kDegrees) * t.gravity;
      }
      for (const RAttractor& a : s.attractors) {
        if (!a.in_use) continue;
        const double dx = a.x - p.x, dy = a.y - p.y, d = std::sqrt(dx * dx + dy * dy);
        // Skips attractors that are out of range (NaN included), at the particle itself, or with
        // zero force or distance.
        if (!(d <= a.distance) || d == 0 || a.force == 0 || a.distance == 0) continue;
        double fx = a.force * dx / d, fy = a.force * dy / d;
        // Kind 1 falls off linearly and kind 2 quadratically. With distance 100, d=50 and force 2,
        // the pull is 1 for kind 1 and 0.5 for kind 2.
        if (a.kind == 1) {
          const double k = (a.distance - d) / a.distance;
          fx *= k, fy *= k;
        } else if (a.kind == 2) {
          const double k = (a.distance - d) / a.distance;
          fx *= k * k, fy *= k * k;
        }
        // An additive pull changes the stored speed and direction. Otherwise sx and sy only shift
        // this step's position.
        if (a.additive) vx += fx, vy += fy;
        else sx += fx, sy += fy;
      }
      p.speed = std::sqrt(vx * vx + vy * vy);
      // Direction is rebuilt in [0, 360), and zero velocity gives 0.
      if (vx == 0 && vy == 0) p.direction = 0;
      else if (vx == 0) p.direction = vy < 0 ? 90 : 270;
      else {
        p.direction = -std::atan2(vy, vx) / kDegrees;
        if (p.direction < 0) p.direction += 360;
      }
    }
    const int64_t key = p.random_key;
    // The wiggles bend only this step's move; the stored speed and direction stay unchanged.
    const double wd = Wiggle(p.age + 3 * key, 24, 6), ws = Wiggle(p.age + 4 * key, 20, 5);
    const double len = p.speed + ws * t.speed_wiggle, dir = (p.direction + wd * t.dir_wiggle) * kDegrees;
    p.x += std::cos(dir) * len + sx;
    p.y += -std::sin(dir) * len + sy;
  }

  // 3. Deflectors.
  for (const RDeflector& d : s.deflectors) {
    if (!d.in_use || !(d.xmin < d.xmax) || !(d.ymin < d.ymax)) continue;
    for (RParticle& p : ps) {
      if (p.x < d.xmin || p.x > d.xmax || p.y < d.ymin || p.y > d.ymax) continue;
      // Kind 0 flips the vertical motion (45 becomes 315) and mirrors y about the previous
      // position. Other kinds flip the horizontal motion (270 becomes -90, then 270) and mirror x.
      if (d.kind == 0) {
        p.direction = 360 - p.direction;
        p.y = p.yprevious - (p.y - p.yprevious);
      } else {
        p.direction = 180 - p.direction;
        if (p.direction < 0) p.direction += 360;
        p.x = p.xprevious - (p.x - p.xprevious);
      }
      p.speed -= d.friction;
      if (p.speed < 0) p.speed = 0;
    }
  }

  // 4. Changers.
  for (const RChanger& c : s.changers) {
    // Skips a changer whose target type is missing, since MakeParticle does not check it.
    if (!c.in_use || !(c.xmin < c.xmax) || !(c.ymin < c.ymax) || !TypeExists(c.type2)) continue;
    for (RParticle& p : ps) {
      if (p.type != c.type1 || !Inside(p.x, p.y, c.xmin, c.xmax, c.ymin, c.ymax, c.shape)) continue;
      // A full particle is drawn whichever kind applies, so every kind consumes the same random
      // numbers.
      const RParticle n = MakeParticle(c.type2, p.x, p.y);
      p.type = c.type2;
      // Kind 0 replaces everything, resetting age and redrawing life. Kind 2 takes only motion,
      // and other kinds take appearance. Every kind changes the type.
      if (c.kind == 0) {
        p = n;
      } else if (c.kind == 2) {
        p.speed = n.speed;
        p.direction = n.direction;
      } else {
        p.colour = n.colour;
        p.alpha = n.alpha;
        p.size = n.size;
        p.frame_offset = n.frame_offset;
        p.angle = n.angle;
      }
    }
  }

  // 5. Destroyers.
  bool destroyed = false;
  for (const RDestroyer& d : s.destroyers) {
    if (!d.in_use || !(d.xmin < d.xmax) || !(d.ymin < d.ymax)) continue;
    for (RParticle& p : ps)
      if (p.alive && Inside(p.x, p.y, d.xmin, d.xmax, d.ymin, d.ymax, d.shape)) p.alive = false, destroyed = true;
  }
  // Compacts only when something died.
  if (destroyed) RemoveDead(s);

  // 6. Appearance.
  for (RParticle& p : ps) {
    const RParticleType& t = TypeOf(p.type);
    p.size += t.size_increase;
    if (p.size < 0) p.size = 0;
    const double life = double(p.life);
    if (t.colour_mode == 1) {
      // Blends over the lifetime, and life 0 gives colour[1].
      p.colour = MergeColours(t.colour[0], t.colour[1], std::min(life != 0 ? p.age / life : 1.0, 1.0));
    } else if (t.colour_mode == 2) {
      const double k = std::min(life != 0 ? 2 * p.age / life : 2.0, 2.0);
      // Mode 2 blends colour[0] to colour[1] over the first half and colour[1] to colour[2] over
      // the second half. Age 75 of life 100 gives k=1.5, halfway to colour[2].
      p.colour = k >= 1 ? MergeColours(t.colour[1], t.colour[2], k - 1) : MergeColours(t.colour[0], t.colour[1], k);
    }
    const double k = p.life < 1 ? 1.0 : 2.0 * p.age / life;
    // k runs from 0 to 2 over the life. Age 25 of life 100 gives k=0.5, an equal mix of alpha1 and
    // alpha2. Life below 1 gives alpha2.
    p.alpha = k >= 1 ? (2 - k) * t.alpha2 + (k - 1) * t.alpha3 : (1 - k) * t.alpha1 + k * t.alpha2;
  }

  // 7. Emitters.
  for (size_t i = 0; i < s.emitters.size(); ++i) {
    // Copied, so Burst holds no reference into s.emitters while it appends to s. Emitted particles
    // first move on the next update.
    const REmitter e = s.emitters[i];
    if (e.in_use && e.number != 0) Burst(s, e, e.type, e.number);
  }
}

void UpdateAll() {
  // Index order, so lower ids update first.
  for (size_t i = 0; i < g_systems.size(); ++i)
    if (g_systems[i].in_use && g_systems[i].auto_update) UpdateSystem(int64_t(i));
}

// ---- drawing ----

void DrawSystem(int64_t id) {
  const RParticleSystem* sp = System(id);
  if (!sp || sp->particles.empty()) return;
  const RParticleSystem& s = *sp;
  RenderDevice& device = Graphics().device;
  const bool interpolation = device.Options().interpolation;
  // Interpolation is forced on for particles and restored at the end.
  device.SetInterpolation(true);
  GameData* game = GetDrawHooks().game;
  bool adding = false;
  const size_t n = s.particles.size();
  for (size_t k = 0; k < n; ++k) {
    // Particles are appended at the end and removal keeps order, so old_to_new draws the oldest
    // first.
    const RParticle& p = s.particles[s.old_to_new ? k : n - 1 - k];
    // Particles with a life below 1 are not drawn.
    if (p.life < 1) continue;
    const RParticleType& t = TypeOf(p.type);
    const CSprite* sprite = game ? game->sprites.Get(t.sprite) : nullptr;
    // The game's sprite comes first, and the built-in shape is the fallback when there is no game
    // or no such sprite.
    if (!sprite) sprite = ShapeSprite(t.shape);
    if (!sprite || sprite->images.empty()) continue;
    int64_t frame = p.frame_offset;
    // Stretch spreads the sprite's frames over the life: 8 images at age 50 of life 100 gives
    // frame 4 plus the offset. Without stretch, the frame advances one per step.
    if (t.animate)
      frame = t.stretch ? int64_t(std::floor(double(sprite->ImageCount()) * p.age / p.life)) + p.frame_offset
                        : int64_t(p.frame_offset) + p.age;
    const int64_t key = p.random_key;
    const double wa = Wiggle(p.age + 2 * key, 16, 4), wz = Wiggle(p.age + key, 16, 4);
    const double angle = p.angle + (t.angle_relative ? p.direction : 0) + wa * t.angle_wiggle;
    const double size = p.size + wz * t.size_wiggle;
    // Additive particles switch the blend mode to adding and back to normal: consecutive
    // ones share the switch, so they stay in one batch.
    if (t.additive != adding) {
      device.SetBlendMode(t.additive ? 1 : 0);
      adding = t.additive;
    }
    // Particle positions are relative to the system's offset.
    DrawSpriteTransformed(*sprite, frame, p.colour, s.x + p.x, s.y + p.y, size * t.xscale, size * t.yscale, angle,
                          p.alpha);
  }
  // Leaves the device in normal blending.
  if (adding) device.SetBlendMode(0);
  device.SetInterpolation(interpolation);
}

double MaxAutoDrawDepth() {
  // Called with NextAutoDrawDepth to walk depths downward: for depths 5, 0 and 0 this gives 5,
  // then 0, then kNoDepth.
  double best = kNoDepth;
  for (const RParticleSystem& s : g_systems)
    if (s.in_use && s.auto_draw && s.depth > best) best = s.depth;
  return best;
}

double NextAutoDrawDepth(double depth) {
  double best = kNoDepth;
  for (const RParticleSystem& s : g_systems)
    if (s.in_use && s.auto_draw && s.depth < depth && s.depth > best) best = s.depth;
  return best;
}

void DrawSystemsAt(double depth) {
  for (size_t i = 0; i < g_systems.size(); ++i)
    if (g_systems[i].in_use && g_systems[i].auto_draw && std::fabs(g_systems[i].depth - depth) < 0.01)
      DrawSystem(int64_t(i));
}

void ResetAll() {
  // The shape sprites and the hooks are left as they are.
  g_types.clear();
  g_systems.clear();
  g_told_full.clear();
}

}  // namespace kv::particles
