// The part_ and effect_ functions: thin calls into the particle machinery. Ids, counts,
// kinds, shapes, colours and lives are rounded; everything else is a real; flags hold
// from 0.5. A type, system or element that does not exist makes a call do nothing.
#include <string>

#include "particles/effects.h"
#include "particles/particle_system.h"
#include "script/arguments.h"
#include "script/function_table.h"

namespace kv {
namespace {

using namespace particles;
constexpr auto I = arg::Whole;
constexpr auto I32 = arg::Int32;
constexpr auto R = arg::Real;
using arg::Flag;

// Signature shared by every handler registered here.
#define HANDLER [](CInstanceBase * self, CInstanceBase * other, int32_t argc, RValue & r, RValue * a)
// Each handler uses only some parameters; this silences warnings for the rest.
#define UNUSED_ARGS (void)self, (void)other, (void)argc, (void)r, (void)a

// A setter of a type's fields.
#define TYPE_SET(name, argc_, stmt)          \
  AddFunction(name, HANDLER {                \
    UNUSED_ARGS;                             \
    if (RParticleType* t = Type(I(a[0]))) {  \
      stmt;                                  \
    }                                        \
  }, argc_)

// A call on an existing system.
#define SYSTEM_DO(name, argc_, stmt)              \
  AddFunction(name, HANDLER {                     \
    UNUSED_ARGS;                                  \
    if (RParticleSystem* s = System(I(a[0]))) {   \
      stmt;                                       \
    }                                             \
  }, argc_)

// Null for a negative index, one past the end, or a slot whose element was destroyed.
template <class T>
T* Element(std::vector<T>& v, const RValue& ind) {
  const int64_t i = I(ind);
  return i >= 0 && uint64_t(i) < v.size() && v[size_t(i)].in_use ? &v[size_t(i)] : nullptr;
}

// Reuses the lowest free slot after resetting it to defaults, otherwise appends; destroying
// element 1 of three makes the next create return 1.
template <class T>
int32_t NewElement(std::vector<T>& v) {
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

// create, destroy, destroy_all, exists and clear of one kind of element.
template <class T, std::vector<T> RParticleSystem::*kList>
void AddElementFunctions(const std::string& kind) {
  // Returns -1 when the system does not exist.
  AddFunction("part_" + kind + "_create", HANDLER {
    UNUSED_ARGS;
    RParticleSystem* s = System(I(a[0]));
    r.SetReal(s ? NewElement(s->*kList) : -1);
  }, 1);
  // Only marks the slot free; the vector never shrinks, and NewElement may hand the index out
  // again.
  AddFunction("part_" + kind + "_destroy", HANDLER {
    UNUSED_ARGS;
    if (RParticleSystem* s = System(I(a[0])))
      if (T* e = Element(s->*kList, a[1])) e->in_use = false;
  }, 2);
  AddFunction("part_" + kind + "_destroy_all", HANDLER {
    UNUSED_ARGS;
    if (RParticleSystem* s = System(I(a[0])))
      for (T& e : s->*kList) e.in_use = false;
  }, 1);
  // Exists only while the system exists and the slot is in use.
  AddFunction("part_" + kind + "_exists", HANDLER {
    UNUSED_ARGS;
    RParticleSystem* s = System(I(a[0]));
    r.SetReal(s && Element(s->*kList, a[1]) ? 1 : 0);
  }, 2);
  // Restores the defaults but keeps the slot in use, so the index stays valid.
  AddFunction("part_" + kind + "_clear", HANDLER {
    UNUSED_ARGS;
    if (RParticleSystem* s = System(I(a[0])))
      if (T* e = Element(s->*kList, a[1])) {
        *e = T{};
        e->in_use = true;
      }
  }, 2);
}

// A setter of an element of an existing system.
#define ELEMENT_SET(name, list, argc_, stmt)             \
  AddFunction(name, HANDLER {                             \
    UNUSED_ARGS;                                          \
    if (RParticleSystem* s = System(I(a[0])))             \
      if (auto* e = Element(s->list, a[1])) {             \
        stmt;                                             \
      }                                                   \
  }, argc_)

// Mode 2 with three colours; part_type_color3 and part_type_color both use it.
void SetColour3(RParticleType* t, RValue* a) {
  t->colour_mode = 2;
  t->colour[0] = double(I(a[1]));
  t->colour[1] = double(I(a[2]));
  t->colour[2] = double(I(a[3]));
}

// Shared by part_type_alpha3 and part_type_alpha.
void SetAlpha3(RParticleType* t, RValue* a) {
  t->alpha1 = R(a[1]);
  t->alpha2 = R(a[2]);
  t->alpha3 = R(a[3]);
}

}  // namespace

// Argument counts follow each function; the element functions take the system in a[0] and the
// element index in a[1].
KV_REGISTRATION void RegisterParticleFunctions() {
  // ---- types ----
  AddFunction("part_type_create", HANDLER { UNUSED_ARGS; r.SetReal(CreateType()); }, 0);
  AddFunction("part_type_destroy", HANDLER { UNUSED_ARGS; DestroyType(I(a[0])); }, 1);
  AddFunction("part_type_exists", HANDLER { UNUSED_ARGS; r.SetReal(TypeExists(I(a[0])) ? 1 : 0); }, 1);
  AddFunction("part_type_clear", HANDLER { UNUSED_ARGS; ClearType(I(a[0])); }, 1);
  // Clears any sprite set by part_type_sprite.
  TYPE_SET("part_type_shape", 2, t->shape = I32(a[1]); t->sprite = -1);
  TYPE_SET("part_type_sprite", 5,
           t->sprite = I32(a[1]); t->animate = Flag(a[2]); t->stretch = Flag(a[3]); t->random_frame = Flag(a[4]));
  TYPE_SET("part_type_size", 5,
           t->size_min = R(a[1]); t->size_max = R(a[2]); t->size_increase = R(a[3]); t->size_wiggle = R(a[4]));
  TYPE_SET("part_type_scale", 3, t->xscale = R(a[1]); t->yscale = R(a[2]));
  TYPE_SET("part_type_life", 3, t->life_min = I32(a[1]); t->life_max = I32(a[2]));
  TYPE_SET("part_type_step", 3, t->step_number = I32(a[1]); t->step_type = I32(a[2]));
  TYPE_SET("part_type_death", 3, t->death_number = I32(a[1]); t->death_type = I32(a[2]));
  TYPE_SET("part_type_speed", 5,
           t->speed_min = R(a[1]); t->speed_max = R(a[2]); t->speed_increase = R(a[3]); t->speed_wiggle = R(a[4]));
  TYPE_SET("part_type_direction", 5,
           t->dir_min = R(a[1]); t->dir_max = R(a[2]); t->dir_increase = R(a[3]); t->dir_wiggle = R(a[4]));
  TYPE_SET("part_type_orientation", 6,
           t->angle_min = R(a[1]); t->angle_max = R(a[2]); t->angle_increase = R(a[3]); t->angle_wiggle = R(a[4]);
           t->angle_relative = Flag(a[5]));
  TYPE_SET("part_type_gravity", 3, t->gravity = R(a[1]); t->gravity_direction = R(a[2]));
  // Each colour setter records its mode (0 one colour, 1 two, 2 three, 3 RGB ranges, 4 HSV ranges,
  // 5 mix) along with the values it needs.
  TYPE_SET("part_type_color1", 2, t->colour_mode = 0; t->colour[0] = double(I(a[1])));
  TYPE_SET("part_type_color2", 3, t->colour_mode = 1; t->colour[0] = double(I(a[1])); t->colour[1] = double(I(a[2])));
  TYPE_SET("part_type_color3", 4, SetColour3(t, a));
  TYPE_SET("part_type_color", 4, SetColour3(t, a));
  TYPE_SET("part_type_color_mix", 3, t->colour_mode = 5; t->colour[0] = double(I(a[1])); t->colour[1] = double(I(a[2])));
  // Six values a[1]..a[6] go to colour[0]..colour[5].
  TYPE_SET("part_type_color_rgb", 7, t->colour_mode = 3; for (int i = 0; i < 6; ++i) t->colour[i] = double(I(a[i + 1])));
  TYPE_SET("part_type_color_hsv", 7, t->colour_mode = 4; for (int i = 0; i < 6; ++i) t->colour[i] = double(I(a[i + 1])));
  // One alpha sets all three stages equal.
  TYPE_SET("part_type_alpha1", 2, t->alpha1 = t->alpha2 = t->alpha3 = R(a[1]));
  // The middle stage is the mean of the two given values.
  TYPE_SET("part_type_alpha2", 3, t->alpha1 = R(a[1]); t->alpha3 = R(a[2]); t->alpha2 = (R(a[1]) + R(a[2])) / 2);
  TYPE_SET("part_type_alpha3", 4, SetAlpha3(t, a));
  TYPE_SET("part_type_alpha", 4, SetAlpha3(t, a));
  TYPE_SET("part_type_blend", 2, t->additive = Flag(a[1]));

  // ---- systems and particles ----
  AddFunction("part_system_create", HANDLER { UNUSED_ARGS; r.SetReal(CreateSystem()); }, 0);
  AddFunction("part_system_destroy", HANDLER { UNUSED_ARGS; DestroySystem(I(a[0])); }, 1);
  AddFunction("part_system_exists", HANDLER { UNUSED_ARGS; r.SetReal(SystemExists(I(a[0])) ? 1 : 0); }, 1);
  AddFunction("part_system_clear", HANDLER { UNUSED_ARGS; ClearSystem(I(a[0])); }, 1);
  SYSTEM_DO("part_system_draw_order", 2, s->old_to_new = Flag(a[1]));
  SYSTEM_DO("part_system_depth", 2, s->depth = R(a[1]));
  SYSTEM_DO("part_system_position", 3, s->x = R(a[1]); s->y = R(a[2]));
  SYSTEM_DO("part_system_automatic_update", 2, s->auto_update = Flag(a[1]));
  SYSTEM_DO("part_system_automatic_draw", 2, s->auto_draw = Flag(a[1]));
  AddFunction("part_system_update", HANDLER { UNUSED_ARGS; UpdateSystem(I(a[0])); }, 1);
  AddFunction("part_system_drawit", HANDLER { UNUSED_ARGS; DrawSystem(I(a[0])); }, 1);
  // a[1] and a[2] are the position, a[3] the type and a[4] the number of particles.
  SYSTEM_DO("part_particles_create", 5, CreateParticles(*s, R(a[1]), R(a[2]), I(a[3]), I(a[4])));
  SYSTEM_DO("part_particles_create_color", 6, CreateParticlesColoured(*s, R(a[1]), R(a[2]), I(a[3]), I(a[4]), I(a[5])));
  SYSTEM_DO("part_particles_clear", 1, s->particles.clear());
  SYSTEM_DO("part_particles_count", 1, r.SetReal(double(s->particles.size())));

  // ---- elements ----
  AddElementFunctions<REmitter, &RParticleSystem::emitters>("emitter");
  // a[2]..a[5] are xmin, xmax, ymin, ymax, then shape and distribution.
  ELEMENT_SET("part_emitter_region", emitters, 8,
              e->xmin = R(a[2]); e->xmax = R(a[3]); e->ymin = R(a[4]); e->ymax = R(a[5]); e->shape = I32(a[6]);
              e->distribution = I32(a[7]));
  // Burst receives a copy of the emitter, so it holds no reference into s->emitters while it works
  // on the system; a[2] is the type and a[3] the number.
  ELEMENT_SET("part_emitter_burst", emitters, 4, { const REmitter copy = *e; Burst(*s, copy, I(a[2]), I(a[3])); });
  // Only records type and number; this call makes no particles itself.
  ELEMENT_SET("part_emitter_stream", emitters, 4, e->type = I32(a[2]); e->number = I32(a[3]));
  AddElementFunctions<RAttractor, &RParticleSystem::attractors>("attractor");
  ELEMENT_SET("part_attractor_position", attractors, 4, e->x = R(a[2]); e->y = R(a[3]));
  // a[2] force, a[3] distance, a[4] kind, a[5] the additive flag.
  ELEMENT_SET("part_attractor_force", attractors, 6,
              e->force = R(a[2]); e->distance = R(a[3]); e->kind = I32(a[4]); e->additive = Flag(a[5]));
  AddElementFunctions<RDestroyer, &RParticleSystem::destroyers>("destroyer");
  ELEMENT_SET("part_destroyer_region", destroyers, 7,
              e->xmin = R(a[2]); e->xmax = R(a[3]); e->ymin = R(a[4]); e->ymax = R(a[5]); e->shape = I32(a[6]));
  AddElementFunctions<RDeflector, &RParticleSystem::deflectors>("deflector");
  ELEMENT_SET("part_deflector_region", deflectors, 6,
              e->xmin = R(a[2]); e->xmax = R(a[3]); e->ymin = R(a[4]); e->ymax = R(a[5]));
  ELEMENT_SET("part_deflector_kind", deflectors, 3, e->kind = I32(a[2]));
  ELEMENT_SET("part_deflector_friction", deflectors, 3, e->friction = R(a[2]));
  // The region setter takes a shape like destroyers; kind and the two types are set separately.
  AddElementFunctions<RChanger, &RParticleSystem::changers>("changer");
  ELEMENT_SET("part_changer_region", changers, 7,
              e->xmin = R(a[2]); e->xmax = R(a[3]); e->ymin = R(a[4]); e->ymax = R(a[5]); e->shape = I32(a[6]));
  ELEMENT_SET("part_changer_kind", changers, 3, e->kind = I32(a[2]));
  ELEMENT_SET("part_changer_types", changers, 4, e->type1 = I32(a[2]); e->type2 = I32(a[3]));

  // ---- effects ----
  AddFunction("effect_create_below", HANDLER {
    UNUSED_ARGS;
    CreateEffect(false, I(a[0]), R(a[1]), R(a[2]), I(a[3]), I(a[4]));
  }, 5);
  // Same as effect_create_below but in the system at depth -100000.
  AddFunction("effect_create_above", HANDLER {
    UNUSED_ARGS;
    CreateEffect(true, I(a[0]), R(a[1]), R(a[2]), I(a[3]), I(a[4]));
  }, 5);
  // Clears only the two effect systems, not systems the game created.
  AddFunction("effect_clear", HANDLER { UNUSED_ARGS; ClearEffects(); }, 0);
}

}  // namespace kv
