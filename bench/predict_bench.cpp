// One shot prediction through PredictionManager::predict (a copy of the projectile template
// made in the hidden Prediction scene, pushed, 99 steps of that world with the line and ten
// dots written, the copy taken out again) against raw Bullet doing the same work: a sphere
// body made and pushed, the same world of copied obstacles stepped 99 times reading the
// sphere's position, the body removed.
//
// The raw copy is set up as the engine sets up its worlds, so that both simulate the same
// flight: pairs find several contact points at once (as every engine world does for hulls that
// land flat), the friction of a pair is the engine's (the average of the two sides), statics
// rest, and bodies have the engine's default damping and sleeping thresholds. Before timing, the
// engine's path is checked against the raw one, and both report the narrowphase work of one
// prediction: "pairs" (pair tests) and "points" (contact points in those pairs' manifolds, summed
// over the steps).
//
// Arguments: the number of obstacles copied into the prediction world (0: empty, 20: full) and
// whether the shot flies across them (1) or is dropped onto one and comes to rest there (0).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/physics.h"
#include "engine/physics/physics_internal.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "game/battle/prediction.h"

namespace {
using namespace engine;

constexpr float kDt = Runtime::kFixedDeltaTime;
constexpr int kIterations = 100;  // line positions: 99 steps
constexpr float kRadius = 0.2f;
constexpr float kFriction = 0.6f;  // the engine's default material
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

// Narrowphase work, counted on either side by the same hook.
struct Work {
  double pairs = 0, points = 0;
};
Work* counting = nullptr;
void countingNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                          const btDispatcherInfo& info) {
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
  if (!counting || !pair.m_algorithm) return;
  ++counting->pairs;
  btManifoldArray manifolds;
  pair.m_algorithm->getAllContactManifolds(manifolds);
  for (int i = 0; i < manifolds.size(); ++i) counting->points += manifolds[i]->getNumContacts();
}
void report(benchmark::State& state, const Work& w) {
  state.counters["pairs"] = w.pairs;
  state.counters["points"] = w.points;
}

// The raw side: Bullet's world of copied obstacles, and one flight through it.
struct RawPrediction {
  btDefaultCollisionConfiguration config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  btBoxShape box{btVector3(kHalfBox.x, kHalfBox.y, kHalfBox.z)};
  btSphereShape sphere{kRadius};
  btVector3 inertia{0, 0, 0};
  std::vector<std::unique_ptr<btCollisionObject>> statics;
  std::vector<btVector3> line = std::vector<btVector3>(kIterations);

  explicit RawPrediction(int obstacles) {
    config.setConvexConvexMultipointIterations();
    config.setPlaneConvexMultipointIterations();
    dispatcher = std::make_unique<btCollisionDispatcher>(&config);
    world =
        std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), &broadphase, &solver, &config);
    world->setGravity(btVector3(0, -9.81f, 0));
    for (int i = 0; i < obstacles; ++i) {
      const Vec3 p = obstaclePos(i);
      auto co = std::make_unique<btCollisionObject>();
      co->setCollisionShape(&box);
      co->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
      co->setFriction(kFriction);
      world->addCollisionObject(co.get());
      co->forceActivationState(ISLAND_SLEEPING);  // as the engine rests its statics
      statics.push_back(std::move(co));
    }
    sphere.calculateLocalInertia(1, inertia);
  }
  ~RawPrediction() {
    for (auto& co : statics) world->removeCollisionObject(co.get());
  }

  void fly(const Vec3& from, const Vec3& push) {
    btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, &sphere, inertia);
    info.m_startWorldTransform.setOrigin(btVector3(from.x, from.y, from.z));
    // Bullet multiplies the two sides' friction; with the obstacles' own this gives the
    // engine's average of the two.
    info.m_friction = 1;
    info.m_angularDamping = 1 - std::exp(-0.05f);  // the engine's default angular drag
    btRigidBody body(info);
    body.setSleepingThresholds(0.1f, 0.1f);
    world->addRigidBody(&body);
    body.applyCentralImpulse(btVector3(push.x, push.y, push.z));
    line[0] = body.getWorldTransform().getOrigin();
    for (int i = 1; i < kIterations; ++i) {
      world->stepSimulation(kDt, 0, kDt);
      line[size_t(i)] = body.getWorldTransform().getOrigin();
    }
    world->removeRigidBody(&body);
  }
};

void BM_Predict_Engine(benchmark::State& state) {
  const int obstacles = int(state.range(0));
  const bool flying = state.range(1) != 0;
  Runtime rt;
  Scene& scene = rt.activeScene();
  SceneObject* dot = rt.templateStore().createObject("Dot");
  dot->addComponent<MeshRenderer>()->setMeshName("sphere");
  SceneObject* ball = rt.templateStore().createObject("Ball");
  ball->addComponent<SphereCollider>()->setRadius(kRadius);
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
  // One counted flight, checked against the raw copy's.
  Work work;
  btCollisionDispatcher& dispatcher = worldOf(*pm->predictionScene).impl().dispatcher;
  counting = &work;
  dispatcher.setNearCallback(countingNearCallback);
  pm->predict(*ball, from, push);
  rt.step(0);
  dispatcher.setNearCallback(btCollisionDispatcher::defaultNearCallback);
  counting = nullptr;
  report(state, work);
  RawPrediction raw(obstacles);
  raw.fly(from, push);
  for (int i = 1; i < kIterations; ++i) {
    const btVector3& r = raw.line[size_t(i)];
    if (glm::distance(pm->lineRenderer->getPosition(i), Vec3(r.x(), r.y(), r.z())) > 1e-4f) {
      state.SkipWithError(("the raw copy flies elsewhere from step " + std::to_string(i)).c_str());
      break;
    }
  }

  for (auto _ : state) {
    pm->predict(*ball, from, push);
    rt.step(0);  // the frame's end removes the copy
  }
  benchmark::DoNotOptimize(pm->lineRenderer->getPosition(kIterations - 1));
}

void BM_Predict_RawBullet(benchmark::State& state) {
  const int obstacles = int(state.range(0));
  const bool flying = state.range(1) != 0;
  RawPrediction raw(obstacles);
  const Vec3 from = startOf(flying, obstacles), push = pushOf(flying);
  Work work;
  counting = &work;
  raw.dispatcher->setNearCallback(countingNearCallback);
  raw.fly(from, push);
  raw.dispatcher->setNearCallback(btCollisionDispatcher::defaultNearCallback);
  counting = nullptr;
  report(state, work);
  for (auto _ : state) raw.fly(from, push);
  benchmark::DoNotOptimize(raw.line.back());
}

void args(benchmark::internal::Benchmark* b) {
  for (int obstacles : {0, 20})
    for (int flying : {1, 0}) b->Args({obstacles, flying});
  b->ArgNames({"obstacles", "flying"})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Predict_Engine)->Apply(args);
BENCHMARK(BM_Predict_RawBullet)->Apply(args);

}  // namespace
