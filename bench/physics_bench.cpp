// Physics: one step of a roll-run world through the engine (components' physics ticks, the
// scene sync and event dispatch to components) against raw Bullet stepping the same bodies; and
// a 100-step shot prediction in a hidden world against raw Bullet doing the same.
//
// The roll-run world: a staircase of static boxes with three jars a stair (convex hulls of 48
// vertices), 25 to 400 jars, in two phases timed apart:
//   awake    a compound bottle (a box and two spheres) pushed and spun down the stairs, the
//            first 2 s after the jars are set down (both worlds rebuilt every 100 steps, outside
//            the timing, before anything falls asleep);
//   settled  no bottle, after 10 s, when every jar sleeps on its stair.
// Raw Bullet delivers nothing, so the like-for-like engine case has no component listening on
// the jars; the listening case (each jar counting its contact begins and stays, as a game's
// jar would) shows what delivering the events adds.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/physics/physics.h"
// The Bullet world the engine keeps for a scene, for stepping it without the engine around it.
#include "engine/physics/physics_internal.h"
#include "engine/runtime/runtime.h"
#include "windowed.h"

namespace {
using namespace engine;

constexpr float kDt = Runtime::kFixedDeltaTime;
constexpr int kWindow = 100;      // awake: steps between rebuilds
constexpr float kSettle = 10;     // settled: seconds before the timing
constexpr float kPush = 8 * kDt;  // the bottle's push and twist per physics tick

enum Phase { kAwake = 0, kSettled = 1 };

int stairsFor(int jars) {
  return std::max(20, 4 + (jars + 2) / 3);
}

Vec3 stairPos(int i) {
  return {0, -0.5f * float(i), 1.2f * float(i)};
}
const Vec3 kStairSize{6, 0.5f, 1.2f};

std::vector<Vec3> jarHull() {
  std::vector<Vec3> v;
  for (float y : {0.f, 0.45f, 0.7f})
    for (int i = 0; i < 16; ++i) {
      float a = float(i) * 6.2831853f / 16, r = y == 0.45f ? 0.22f : 0.15f;
      v.push_back({r * std::cos(a), y, r * std::sin(a)});
    }
  return v;
}

Vec3 jarPos(int j) {
  int stair = 2 + j / 3;
  float x = -1.8f + 1.8f * float(j % 3) + 0.2f * float(stair % 2);
  Vec3 s = stairPos(stair);
  return {x, s.y + kStairSize.y / 2 + 0.006f, s.z};
}

const Vec3 kBottleStart{0, 0.6f, 0};

// ---------------------------------------------------------------------------------------------
// Through the engine.

class BottleDriver : public Component {
  ENGINE_COMPONENT(BottleDriver)
 public:
  int contacts = 0;
  void physicsTick() override {
    auto* rb = getComponent<RigidBody>();
    rb->addForce(kForward * kPush);
    rb->addTorque(-object()->up() * kPush);
  }
  void contactBegins(const Collision& c) override { contacts += int(c.contacts.size()); }
};

class JarListener : public Component {
  ENGINE_COMPONENT(JarListener)
 public:
  int touches = 0;
  void contactBegins(const Collision&) override { ++touches; }
  void contactStays(const Collision& c) override { touches += int(c.contacts.size() > 0); }
};

std::unique_ptr<Runtime> buildEngineWorld(int jars, Phase phase, bool listening) {
  auto rt = std::make_unique<Runtime>();
  Scene& scene = rt->activeScene();
  for (int i = 0; i < stairsFor(jars); ++i) {
    SceneObject* o = scene.createObject("Stair");
    o->setPosition(stairPos(i));
    o->addComponent<BoxCollider>()->setSize(kStairSize);
  }
  std::vector<Vec3> hull = jarHull();
  for (int j = 0; j < jars; ++j) {
    SceneObject* o = scene.createObject("Jar");
    o->setPosition(jarPos(j));
    o->setTag("Bottle");
    o->addComponent<MeshCollider>()->setConvexVertices(hull);
    o->addComponent<RigidBody>()->setMass(0.5f);
    if (listening) o->addComponent<JarListener>();
  }
  if (phase == kAwake) {
    SceneObject* bottle = scene.createObject("RollingBottle");
    bottle->setPosition(kBottleStart);
    bottle->addComponent<RigidBody>();
    bottle->addComponent<BottleDriver>();
    SceneObject* part = scene.createObject("Body", bottle);
    part->setLocalPosition({0, 0, 0});
    part->addComponent<BoxCollider>()->setSize({1, 0.4f, 0.4f});
    for (float x : {-0.5f, 0.5f}) {
      SceneObject* cap = scene.createObject("Cap", bottle);
      cap->setLocalPosition({x, 0, 0});
      cap->addComponent<SphereCollider>()->setRadius(0.25f);
    }
  }
  rt->step(0);     // wake and start everything; no physics step yet
  RaycastHit hit;  // a query builds the bodies (hulls included) outside the timing
  (void)raycast({0, 10, 0}, {0, -1, 0}, 1, hit);
  if (phase == kSettled) rt->simulate(kSettle, kDt);
  return rt;
}

int sleepingJars(Runtime& rt) {
  int n = 0;
  for (RigidBody* rb : rt.activeScene().findObjectsOfType<RigidBody>()) n += rb->isSleeping();
  return n;
}

void engineSteps(benchmark::State& state, bool listening) {
  const int jars = int(state.range(0));
  const auto phase = Phase(state.range(1));
  auto build = [&] { return buildEngineWorld(jars, phase, listening); };
  std::unique_ptr<Runtime> rt;
  if (phase == kAwake) {
    rt = stepInWindows(state, kWindow, build, [](Runtime& r) { r.step(kDt); });
  } else {
    rt = build();
    for (auto _ : state) rt->step(kDt);  // exactly one fixed step
  }
  state.counters["asleep"] = sleepingJars(*rt);
}

void BM_PhysicsStep_Engine(benchmark::State& state) {
  engineSteps(state, false);
}
void BM_PhysicsStep_EngineListening(benchmark::State& state) {
  engineSteps(state, true);
}

// The engine's own Bullet world, settled, stepped alone: what Bullet charges for that world.
void BM_PhysicsStep_SameWorldBullet(benchmark::State& state) {
  std::unique_ptr<Runtime> rt = buildEngineWorld(int(state.range(0)), kSettled, false);
  btDiscreteDynamicsWorld& world = worldOf(rt->activeScene()).impl().world;
  for (auto _ : state) world.stepSimulation(kDt, 0, kDt);
  state.counters["asleep"] = sleepingJars(*rt);
}
BENCHMARK(BM_PhysicsStep_SameWorldBullet)
    ->ArgsProduct({{25, 50, 100, 200, 400}, {kSettled}})
    ->ArgNames({"jars", "settled"})
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// Raw Bullet, the same bodies.

struct RawWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  btRigidBody* bottle = nullptr;

  RawWorld() {
    config.setConvexConvexMultipointIterations();
    config.setPlaneConvexMultipointIterations();
    world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
    world->setGravity(btVector3(0, -9.81f, 0));
  }
  ~RawWorld() {
    for (auto& b : bodies) world->removeRigidBody(b.get());
  }
  btRigidBody* add(btCollisionShape* shape, float mass, const btVector3& pos, float damping,
                   const btVector3* givenInertia = nullptr) {
    btVector3 inertia(0, 0, 0);
    if (givenInertia)
      inertia = *givenInertia;
    else if (mass > 0)
      shape->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform.setOrigin(pos);
    auto body = std::make_unique<btRigidBody>(info);
    body->setFriction(std::sqrt(0.6f));  // Bullet multiplies; the engine averages to 0.6
    body->setDamping(0, damping);
    body->setSleepingThresholds(0.1f, 0.1f);
    world->addRigidBody(body.get());
    bodies.push_back(std::move(body));
    return bodies.back().get();
  }
  // One fixed step as the engine takes it: the bottle's push and twist, the step, the cap on
  // spin (the engine's default, 7 rad/s).
  void step() {
    if (btRigidBody* b = bottle) {
      b->activate(true);
      b->applyCentralForce(btVector3(0, 0, kPush));
      b->applyTorque(-b->getWorldTransform().getBasis().getColumn(1) * kPush);
    }
    world->stepSimulation(kDt, 0, kDt);
    for (auto& body : bodies) {
      btVector3 av = body->getAngularVelocity();
      if (av.length2() > 49) body->setAngularVelocity(av * (7 / av.length()));
    }
  }
};

std::unique_ptr<RawWorld> buildRawWorld(int jars, Phase phase) {
  auto w = std::make_unique<RawWorld>();
  float angularDamping = 1 - std::exp(-0.05f);
  for (int i = 0; i < stairsFor(jars); ++i) {
    Vec3 half = kStairSize * 0.5f;
    auto box = std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z));
    Vec3 p = stairPos(i);
    w->add(box.get(), 0, btVector3(p.x, p.y, p.z), 0);
    w->shapes.push_back(std::move(box));
  }
  std::vector<Vec3> hull = jarHull();
  btVector3 centroid(0, 0, 0);
  for (const Vec3& v : hull) centroid += btVector3(v.x, v.y, v.z);
  centroid /= btScalar(hull.size());
  for (int j = 0; j < jars; ++j) {
    auto shape = std::make_unique<btConvexHullShape>();
    for (const Vec3& v : hull) shape->addPoint(btVector3(v.x, v.y, v.z) - centroid, false);
    shape->recalcLocalAabb();
    shape->setMargin(0.005f);
    Vec3 p = jarPos(j);
    w->add(shape.get(), 0.5f, btVector3(p.x, p.y, p.z) + centroid, angularDamping);
    w->shapes.push_back(std::move(shape));
  }
  if (phase == kAwake) {
    auto compound = std::make_unique<btCompoundShape>(false);
    auto body = std::make_unique<btBoxShape>(btVector3(0.5f, 0.2f, 0.2f));
    auto cap = std::make_unique<btSphereShape>(0.25f);
    btTransform t;
    t.setIdentity();
    compound->addChildShape(t, body.get());
    for (float x : {-0.5f, 0.5f}) {
      t.setOrigin(btVector3(x, 0, 0));
      compound->addChildShape(t, cap.get());
    }
    // The parts' inertia about the centre, by volume, as the engine sums it.
    float vBox = 0.16f, vCap = 4.18879f * 0.25f * 0.25f * 0.25f, total = vBox + 2 * vCap;
    btVector3 boxI, capI;
    body->calculateLocalInertia(vBox / total, boxI);
    cap->calculateLocalInertia(vCap / total, capI);
    float mCap = vCap / total;
    btVector3 inertia = boxI + 2 * capI + 2 * mCap * btVector3(0, 0.25f, 0.25f);
    w->bottle = w->add(compound.get(), 1, btVector3(kBottleStart.x, kBottleStart.y, kBottleStart.z),
                       angularDamping, &inertia);
    w->shapes.push_back(std::move(compound));
    w->shapes.push_back(std::move(body));
    w->shapes.push_back(std::move(cap));
  }
  if (phase == kSettled)
    for (int i = 0; i < int(kSettle / kDt); ++i) w->step();
  return w;
}

void BM_PhysicsStep_RawBullet(benchmark::State& state) {
  const int jars = int(state.range(0));
  const auto phase = Phase(state.range(1));
  auto build = [&] { return buildRawWorld(jars, phase); };
  std::unique_ptr<RawWorld> w;
  if (phase == kAwake) {
    w = stepInWindows(state, kWindow, build, [](RawWorld& r) { r.step(); });
  } else {
    w = build();
    for (auto _ : state) w->step();
  }
  int asleep = 0;
  for (auto& b : w->bodies) asleep += b->getInvMass() > 0 && !b->isActive();
  state.counters["asleep"] = asleep;
}

void scaleArgs(benchmark::internal::Benchmark* b) {
  for (int phase : {kAwake, kSettled})
    for (int jars : {25, 50, 100, 200, 400}) b->Args({jars, phase});
  b->ArgNames({"jars", "settled"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_PhysicsStep_Engine)->Apply(scaleArgs);
BENCHMARK(BM_PhysicsStep_EngineListening)->Apply(scaleArgs);
BENCHMARK(BM_PhysicsStep_RawBullet)->Apply(scaleArgs);

// Both worlds in one run, in turn: blocks of steps on the engine's world, then the same steps on
// the raw one, each block timed on its own, so that the machine's slow swings between phases land
// on both alike. Awake, each iteration is one window of motion on freshly built worlds; settled,
// each iteration is one block on the two sleeping worlds. Counters: a step of each, and their
// ratio (the goal: at most 1.15).
void BM_PhysicsStepInTurn(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 20;
  const int jars = int(state.range(0));
  const auto phase = Phase(state.range(1));
  std::unique_ptr<Runtime> rt;
  std::unique_ptr<RawWorld> raw;
  if (phase == kSettled) {
    rt = buildEngineWorld(jars, phase, false);
    raw = buildRawWorld(jars, phase);
  }
  double engineSeconds = 0, rawSeconds = 0;
  int64_t blocks = 0;
  auto timed = [](auto&& run) {
    const auto t = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - t).count();
  };
  for (auto _ : state) {
    if (phase == kAwake) {
      state.PauseTiming();
      rt.reset();
      raw.reset();
      rt = buildEngineWorld(jars, phase, false);
      raw = buildRawWorld(jars, phase);
      state.ResumeTiming();
    }
    const int rounds = phase == kAwake ? kWindow / kBlock : 1;
    for (int r = 0; r < rounds; ++r) {
      engineSeconds += timed([&] {
        for (int i = 0; i < kBlock; ++i) rt->step(kDt);
      });
      rawSeconds += timed([&] {
        for (int i = 0; i < kBlock; ++i) raw->step();
      });
      ++blocks;
    }
  }
  const double steps = double(blocks) * kBlock;
  if (steps > 0) {
    state.counters["engine_us"] = 1e6 * engineSeconds / steps;
    state.counters["raw_us"] = 1e6 * rawSeconds / steps;
  }
  if (rawSeconds > 0) state.counters["x"] = engineSeconds / rawSeconds;
  state.counters["asleep"] = sleepingJars(*rt);
}
BENCHMARK(BM_PhysicsStepInTurn)->Apply(scaleArgs);

// ---------------------------------------------------------------------------------------------
// A shot predicted in a hidden world: copy the projectile into the prediction scene, push it,
// step 99 times reading its position, and let it go (its removal at the frame's end included).

constexpr int kPredictionSteps = 99;
constexpr int kStairs = 20;  // obstacles in the hidden world

Vec3 obstaclePos(int i) {
  return {float(i % 5) * 3 - 6, float(i / 5) * 2, 12};
}

void BM_Prediction100Steps_Engine(benchmark::State& state) {
  Runtime rt;
  Scene& prediction = rt.createScene("Prediction");
  for (int i = 0; i < kStairs; ++i) {
    SceneObject* o = rt.activeScene().createObject("Obstacle");
    o->setPosition(obstaclePos(i));
    o->addComponent<BoxCollider>()->setSize({2, 1, 1});
    rt.activeScene().moveObjectTo(o, prediction);
  }
  SceneObject* proto = rt.templateStore().createObject("Ball");
  proto->addComponent<SphereCollider>()->setRadius(0.2f);
  proto->addComponent<RigidBody>();
  PhysicsWorldHandle hidden = worldOf(prediction).handle();
  Vec3 sum(0);
  for (auto _ : state) {
    SceneObject* dummy = instantiate(*proto, {0, 1, 0}, kIdentity);
    rt.activeScene().moveObjectTo(dummy, prediction);
    dummy->getComponent<RigidBody>()->addForce({0, 6, 14}, ForceMode::Impulse);
    for (int i = 0; i < kPredictionSteps; ++i) {
      hidden.step(kDt);
      sum += dummy->position();
    }
    destroy(dummy);
    rt.step(0);  // the frame's end removes it
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Prediction100Steps_Engine)->Unit(benchmark::kMicrosecond);

void BM_Prediction100Steps_RawBullet(benchmark::State& state) {
  RawWorld w;
  btBoxShape box(btVector3(1, 0.5f, 0.5f));
  for (int i = 0; i < kStairs; ++i) {
    Vec3 p = obstaclePos(i);
    w.add(&box, 0, btVector3(p.x, p.y, p.z), 0);
  }
  btSphereShape sphere(0.2f);
  btVector3 sum(0, 0, 0);
  for (auto _ : state) {
    btRigidBody* b = w.add(&sphere, 1, btVector3(0, 1, 0), 1 - std::exp(-0.05f));
    b->applyCentralImpulse(btVector3(0, 6, 14));
    for (int i = 0; i < kPredictionSteps; ++i) {
      w.world->stepSimulation(kDt, 0, kDt);
      sum += b->getWorldTransform().getOrigin();
    }
    w.world->removeRigidBody(b);
    w.bodies.pop_back();
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Prediction100Steps_RawBullet)->Unit(benchmark::kMicrosecond);

}  // namespace
