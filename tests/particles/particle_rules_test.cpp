// The update rules of particle systems, on the library itself at a fixed seed: life and
// death, gravity, alpha and colour over life, emitter regions, destroyers, deflectors,
// changers, attractors and the drawing order.
#include <gtest/gtest.h>

#include <cmath>

#include "base/random.h"
#include "particles/effects.h"
#include "particles/particle_system.h"

namespace {

using namespace kv::particles;

class ParticleRules : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    ResetEffects();
    kv::Random().seed = 12345;
    ps = CreateSystem();
    pt = CreateType();
  }
  RParticleSystem& S() { return *System(ps); }
  RParticleType& T() { return *Type(pt); }
  int32_t ps = -1, pt = -1;
};

TEST_F(ParticleRules, AParticleOfLife30DiesInItsThirtiethUpdate) {
  T().life_min = T().life_max = 30;
  CreateParticles(S(), 0, 0, pt, 3);
  for (int i = 0; i < 29; ++i) UpdateSystem(ps);
  EXPECT_EQ(S().particles.size(), 3u);
  EXPECT_EQ(S().particles[0].age, 29);
  UpdateSystem(ps);
  EXPECT_EQ(S().particles.size(), 0u);
}

TEST_F(ParticleRules, DeathAndStepSpawning) {
  const int32_t child = CreateType();
  Type(child)->life_min = Type(child)->life_max = 1000;
  T().life_min = T().life_max = 1;
  T().death_type = child;
  T().death_number = -4;  // one child in about one death of four
  CreateParticles(S(), 5, 7, pt, 4000);
  UpdateSystem(ps);
  const double children = double(S().particles.size());
  EXPECT_NEAR(children / 4000, 0.25, 0.03);
  for (const RParticle& p : S().particles) {
    EXPECT_EQ(p.type, child);
    EXPECT_EQ(p.x, 5);
  }
  // A living particle spawns every step: 2 a step for 3 steps.
  ResetAll();
  ps = CreateSystem();
  pt = CreateType();
  const int32_t spark = CreateType();
  Type(spark)->life_min = Type(spark)->life_max = 1000;
  T().step_type = spark;
  T().step_number = 2;
  CreateParticles(S(), 0, 0, pt, 1);
  for (int i = 0; i < 3; ++i) UpdateSystem(ps);
  EXPECT_EQ(S().particles.size(), 7u);
}

TEST_F(ParticleRules, GravityMakesAStillParticleFallEverFaster) {
  T().gravity = 0.5;
  T().gravity_direction = 270;
  CreateParticles(S(), 0, 0, pt, 1);
  double y = 0;
  for (int i = 1; i <= 4; ++i) {
    UpdateSystem(ps);
    const RParticle& p = S().particles[0];
    EXPECT_DOUBLE_EQ(p.speed, 0.5 * i);
    EXPECT_NEAR(p.direction, 270, 1e-9);
    EXPECT_NEAR(p.y - y, 0.5 * i, 1e-9) << "moves down by its speed";
    y = p.y;
  }
}

TEST_F(ParticleRules, AlphaAndColourFollowTheAge) {
  T().alpha1 = 1, T().alpha2 = 0.5, T().alpha3 = 0;
  T().life_min = T().life_max = 100;
  CreateParticles(S(), 0, 0, pt, 1);
  for (int i = 0; i < 50; ++i) UpdateSystem(ps);
  EXPECT_DOUBLE_EQ(S().particles[0].alpha, 0.5);
  for (int i = 0; i < 25; ++i) UpdateSystem(ps);
  EXPECT_DOUBLE_EQ(S().particles[0].alpha, 0.25);
  // Colour mode 2 with life 10 shows colour 2 exactly at age 5.
  const int32_t c = CreateType();
  RParticleType& t = *Type(c);
  t.life_min = t.life_max = 10;
  t.colour_mode = 2;
  t.colour[0] = 0x0000FF, t.colour[1] = 0x00FF00, t.colour[2] = 0xFF0000;
  S().particles.clear();
  CreateParticles(S(), 0, 0, c, 1);
  for (int i = 0; i < 5; ++i) UpdateSystem(ps);
  EXPECT_EQ(S().particles[0].colour, 0x00FF00);
  UpdateSystem(ps);
  EXPECT_NE(S().particles[0].colour, 0x00FF00);
}

TEST_F(ParticleRules, EmitterShapesKeepTheirParticlesInside) {
  REmitter e;
  e.in_use = true;
  e.xmin = 0, e.xmax = 100, e.ymin = 0, e.ymax = 50;
  for (int shape : {1, 2, 3}) {
    for (int distribution : {0, 1, 2}) {
      S().particles.clear();
      e.shape = shape;
      e.distribution = distribution;
      Burst(S(), e, pt, 2000);
      ASSERT_EQ(S().particles.size(), 2000u);
      for (const RParticle& p : S().particles) {
        const double nx = (p.x - 50) / 50, ny = (p.y - 25) / 25;
        if (shape == 1) {
          ASSERT_LE(nx * nx + ny * ny, 1.0 + 1e-9);
        } else if (shape == 2) {
          ASSERT_LE(std::fabs(nx) + std::fabs(ny), 1.0 + 1e-9);
        } else {
          ASSERT_NEAR(p.y, p.x / 2, 1e-9) << "a line from corner to corner";
        }
      }
    }
  }
  // A negative number bursts one particle with that chance.
  S().particles.clear();
  e.shape = 0;
  for (int i = 0; i < 4000; ++i) Burst(S(), e, pt, -10);
  EXPECT_NEAR(double(S().particles.size()) / 4000, 0.1, 0.02);
}

TEST_F(ParticleRules, DestroyersDeflectorsAndChangers) {
  // An ellipse destroyer takes the particles inside the ellipse, not those in its corners.
  CreateParticles(S(), 50, 25, pt, 1);
  CreateParticles(S(), 2, 2, pt, 1);
  RDestroyer d;
  d.in_use = true;
  d.xmin = 0, d.xmax = 100, d.ymin = 0, d.ymax = 50, d.shape = 1;
  S().destroyers.push_back(d);
  UpdateSystem(ps);
  ASSERT_EQ(S().particles.size(), 1u);
  EXPECT_EQ(S().particles[0].x, 2);
  S().destroyers.clear();

  // A vertical deflector bounces a falling particle back up, less the friction.
  S().particles.clear();
  T().speed_min = T().speed_max = 4;
  T().dir_min = T().dir_max = 270;
  CreateParticles(S(), 10, 10, pt, 1);
  RDeflector f;
  f.in_use = true;
  f.xmin = 0, f.xmax = 20, f.ymin = 12, f.ymax = 20, f.kind = 0, f.friction = 1;
  S().deflectors.push_back(f);
  UpdateSystem(ps);
  EXPECT_NEAR(S().particles[0].y, 6, 1e-9);
  EXPECT_NEAR(S().particles[0].direction, 90, 1e-9);
  EXPECT_EQ(S().particles[0].speed, 3);
  S().deflectors.clear();

  // A changer of kind motion gives the particle the new type's motion and keeps its looks.
  S().particles.clear();
  const int32_t fast = CreateType();
  Type(fast)->speed_min = Type(fast)->speed_max = 9;
  Type(fast)->size_min = Type(fast)->size_max = 3;
  CreateParticles(S(), 5, 5, pt, 1);
  RChanger c;
  c.in_use = true;
  c.xmin = 0, c.xmax = 100, c.ymin = 0, c.ymax = 100, c.type1 = pt, c.type2 = fast, c.kind = 2;
  S().changers.push_back(c);
  UpdateSystem(ps);
  EXPECT_EQ(S().particles[0].type, fast);
  EXPECT_EQ(S().particles[0].speed, 9);
  EXPECT_EQ(S().particles[0].size, 1);
}

TEST_F(ParticleRules, AttractorsPullWithinTheirDistance) {
  RAttractor a;
  a.in_use = true;
  a.x = 100, a.y = 0, a.force = 2, a.distance = 50, a.kind = 0, a.additive = true;
  S().attractors.push_back(a);
  CreateParticles(S(), 60, 0, pt, 1);   // within reach: pulled right
  CreateParticles(S(), 0, 0, pt, 1);    // too far: stays
  UpdateSystem(ps);
  EXPECT_NEAR(S().particles[0].x, 62, 1e-9);
  EXPECT_NEAR(S().particles[0].speed, 2, 1e-9);
  EXPECT_EQ(S().particles[1].x, 0);
  // A linear one pulls less the farther the particle is.
  S().attractors[0].kind = 1;
  S().attractors[0].additive = false;
  S().particles.clear();
  CreateParticles(S(), 75, 0, pt, 1);
  UpdateSystem(ps);
  EXPECT_NEAR(S().particles[0].x, 76, 1e-9);  // force 2 x (50 - 25) / 50, for this step only
  EXPECT_EQ(S().particles[0].speed, 0);
}

TEST_F(ParticleRules, TheSameSeedGivesTheSameParticles) {
  T().speed_min = 1, T().speed_max = 3;
  T().dir_min = 0, T().dir_max = 360;
  T().life_min = 10, T().life_max = 40;
  kv::Random().seed = 99;
  CreateParticles(S(), 0, 0, pt, 50);
  for (int i = 0; i < 20; ++i) UpdateSystem(ps);
  const std::vector<RParticle> first = S().particles;
  S().particles.clear();
  kv::Random().seed = 99;
  CreateParticles(S(), 0, 0, pt, 50);
  for (int i = 0; i < 20; ++i) UpdateSystem(ps);
  ASSERT_EQ(first.size(), S().particles.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].x, S().particles[i].x);
    EXPECT_EQ(first[i].life, S().particles[i].life);
  }
}

TEST_F(ParticleRules, EffectsMakeTheirSystemsAndTypesOnce) {
  ResetAll();
  ResetEffects();
  ClearEffects();  // before any effect: nothing happens
  EXPECT_EQ(SystemCount(), 0);
  CreateEffect(true, 12, 0, 0, 1, 0);  // no such kind: systems and types exist afterwards
  EXPECT_TRUE(SystemExists(0));
  EXPECT_TRUE(SystemExists(1));
  EXPECT_EQ(System(0)->depth, 100000);
  EXPECT_EQ(System(1)->depth, -100000);
  EXPECT_TRUE(TypeExists(34));
  EXPECT_FALSE(TypeExists(35));
  CreateEffect(false, 0, 10, 10, 0, 0x0000FF);
  EXPECT_EQ(System(0)->particles.size(), 21u);
  EXPECT_EQ(System(0)->particles[0].colour, 0x0000FF);
  EXPECT_EQ(System(0)->particles[20].colour, 0);
  EXPECT_EQ(System(0)->particles[0].speed, 2);  // small, at time factor 1
  for (int size : {1, 5, -1}) {
    System(1)->particles.clear();
    CreateEffect(true, 3, 0, 0, size, 0);
    EXPECT_EQ(System(1)->particles.size(), 150u) << "medium firework for size " << size;
  }
  DestroySystem(1);
  CreateEffect(true, 6, 0, 0, 1, 0);
  EXPECT_TRUE(SystemExists(1)) << "made again when missing";
  ClearEffects();
  EXPECT_TRUE(System(0)->particles.empty());
  EXPECT_TRUE(System(1)->particles.empty());
}

TEST_F(ParticleRules, TheTimeFactorFollowsRoomSpeedAndFps) {
  static double speed = 60, fps = 60;
  Hooks().room_speed = [] { return speed; };
  Hooks().fps = [] { return fps; };
  ResetAll();
  ResetEffects();
  CreateEffect(true, 0, 0, 0, 0, 0);
  // tf 0.5: a small explosion's fragments start at speed 1 and live 20 to 30 steps.
  const RParticleType& t = *Type(0);
  EXPECT_DOUBLE_EQ(t.speed_min, 1);
  EXPECT_EQ(t.life_min, 20);
  EXPECT_EQ(t.life_max, 30);
  speed = 30;
  fps = 10;
  CreateEffect(true, 0, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(Type(0)->speed_min, 2);
  Hooks() = ParticleHooks{};
}

}  // namespace
