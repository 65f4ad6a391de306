// One shot prediction through PredictionManager::predict (a copy of the projectile template
// made in the hidden Prediction scene, pushed, 99 steps of that world with the line and ten
// dots written, the copy taken out again) against raw Bullet doing the same work: a sphere
// body made and pushed, the same world of copied obstacles stepped 99 times reading the
// sphere's position, the body removed; with the engine's default material, damping and sleeping
// thresholds, so that both simulate the same flight.
//
// Arguments: the number of obstacles copied into the prediction world (0: empty, 20: full) and
// whether the shot flies across them (1) or is dropped onto one and comes to rest there (0).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "game/battle/prediction.h"

namespace {
using namespace engine;

constexpr float kDt = Runtime::kFixedDeltaTime;
constexpr int kIterations = 100;  // line positions: 99 steps
const Vec3 kHalfBox{1, 0.5f, 0.5f};

Vec3 obstaclePos(int i) {
  return {float(i % 5) * 3 - 6, float(i / 5) * 2, 12};
}
// Flying: from the cannon across the obstacles. Resting: dropped onto the first obstacle.
Vec3 startOf(bool flying, int obstacles) {
  if (flying || obstacles == 0) return {0, 1, 0};
  return obstaclePos(0) + Vec3{0, 0.75f, 0};
}
Vec3 pushOf(bool flying) {
  return flying ? Vec3{0, 6, 14} : Vec3{0, 0, 0};
}

void BM_Predict_Engine(benchmark::State& state) {
  const int obstacles = int(state.range(0));
  const bool flying = state.range(1) != 0;
  Runtime rt;
  Scene& scene = rt.activeScene();
  SceneObject* dot = rt.templateStore().createObject("Dot");
  dot->addComponent<MeshRenderer>()->setMeshName("sphere");
  SceneObject* ball = rt.templateStore().createObject("Ball");
  ball->addComponent<SphereCollider>()->setRadius(0.2f);
  ball->addComponent<RigidBody>();
  ball->addComponent<MeshRenderer>()->setMeshName("sphere");

  SceneObject* parent = scene.createObject("Obstacles");
  for (int i = 0; i < obstacles; ++i) {
    SceneObject* o = scene.createObject("Obstacle", parent);
    o->setPosition(obstaclePos(i));
    o->addComponent<BoxCollider>()->setSize(kHalfBox * 2.f);
    o->addComponent<MeshRenderer>();
  }
  SceneObject* host = scene.createObject("Prediction");
  host->setActive(false);  // set up before it wakes, as the scene's fields would be
  auto* pm = host->addComponent<game::PredictionManager>();
  pm->obstacles = parent;
  pm->maxIterations = kIterations;
  pm->numberOfDots = 10;
  pm->pathDotPrefab.root = dot;
  host->addComponent<LineRenderer>();
  host->setActive(true);
  rt.step(0);
  pm->copyAllObstacles();
  rt.step(0);
  if (int(pm->dummyObstacles.size()) != obstacles) state.SkipWithError("obstacles not copied");

  const Vec3 from = startOf(flying, obstacles), push = pushOf(flying);
  for (auto _ : state) {
    pm->predict(*ball, from, push);
    rt.step(0);  // the frame's end removes the copy
  }
  benchmark::DoNotOptimize(pm->lineRenderer->getPosition(kIterations - 1));
}

void BM_Predict_RawBullet(benchmark::State& state) {
  const int obstacles = int(state.range(0));
  const bool flying = state.range(1) != 0;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -9.81f, 0));
  btBoxShape box(btVector3(kHalfBox.x, kHalfBox.y, kHalfBox.z));
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  for (int i = 0; i < obstacles; ++i) {
    const Vec3 p = obstaclePos(i);
    auto co = std::make_unique<btCollisionObject>();
    co->setCollisionShape(&box);
    co->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    co->setFriction(0.6f);  // the engine's default material
    world.addCollisionObject(co.get());
    statics.push_back(std::move(co));
  }
  btSphereShape sphere(0.2f);
  btVector3 inertia(0, 0, 0);
  sphere.calculateLocalInertia(1, inertia);
  const Vec3 from = startOf(flying, obstacles), push = pushOf(flying);
  std::vector<btVector3> line(kIterations);
  for (auto _ : state) {
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &sphere, inertia);
    info.m_startWorldTransform.setOrigin(btVector3(from.x, from.y, from.z));
    info.m_friction = 0.6f;
    info.m_angularDamping = 1 - std::exp(-0.05f);  // the engine's default angular drag
    btRigidBody body(info);
    body.setSleepingThresholds(0.1f, 0.1f);
    world.addRigidBody(&body);
    body.applyCentralImpulse(btVector3(push.x, push.y, push.z));
    line[0] = body.getWorldTransform().getOrigin();
    for (int i = 1; i < kIterations; ++i) {
      world.stepSimulation(kDt, 0, kDt);
      line[size_t(i)] = body.getWorldTransform().getOrigin();
    }
    world.removeRigidBody(&body);
  }
  benchmark::DoNotOptimize(line.back());
  for (auto& co : statics) world.removeCollisionObject(co.get());
}

void args(benchmark::internal::Benchmark* b) {
  for (int obstacles : {0, 20})
    for (int flying : {1, 0}) b->Args({obstacles, flying});
  b->ArgNames({"obstacles", "flying"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Predict_Engine)->Apply(args);
BENCHMARK(BM_Predict_RawBullet)->Apply(args);

}  // namespace
