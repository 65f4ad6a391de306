// The roll run on its busiest level: one frame of the game (components' ticks and physics ticks,
// the scene sync, one physics step, contact and trigger events with the jars' reactions, delayed
// calls) against raw Bullet stepping a copy of the same world from the same moment. And the
// autoplay player's speed: frames and seconds of game time per second of wall time.
//
// The world: level 6 or 10 with two bottles sent down 3.5 s earlier, jars broken and holed,
// pieces in flight. Every 100 steps (2 s) both are rebuilt outside the timing from that same
// moment. The goal is against the engine's own Bullet world stepped alone, the same world to the
// last flag: the engine's frames also time their own Bullet step (its counters "bullet_us" and
// "frame_x", the frame over that step), which holds the very bodies, pieces and contacts the frame
// made; the world rebuilt and stepped alone on the side cannot break a jar, so it only matches on
// the sixth level.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "engine/content/loader.h"
#include "engine/physics/physics.h"
// The Bullet world the engine keeps for a scene, stepped without the engine around it: the one
// baseline that is the same world to the last flag.
#include "engine/physics/physics_internal.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/platform/random.h"
#include "engine/runtime/runtime.h"
#include "game/core/game_manager.h"
#include "game/roll/bottle_roll_controller.h"
#include "windowed.h"

namespace {
using namespace engine;

constexpr float kDt = Runtime::kFixedDeltaTime;
constexpr int kWindow = 100;
constexpr float kWarmUp = 5.5f;

std::unique_ptr<Runtime> buildRun(const std::string& level = "09_roll") {
  log::setEchoLevel(LogLevel::Error);
  setCurrentPrefsPath("");
  SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  SceneLoader::clearTemplates();
  seedRandom(1);  // every build the same moment: the props' shakes and pieces draw from it
  auto rt = std::make_unique<Runtime>();
  const bool loaded = SceneLoader::loadFromString(rt->activeScene(), R"({"objects": [
      {"name": "GameManager", "components": [{"type": "GameManager"}]},
      {"template": "board/board"},
      {"template": "levels/)" + level + R"("}]})",
                                                  "bench");
  if (!loaded) std::abort();  // a bench of a scene that did not load measures nothing
  rt->step(0);
  game::GameManager::instance->gamePlaying = true;
  for (auto [kind, x] : {std::pair{9, -0.5f}, std::pair{10, 0.6f}}) {
    TemplateRef t = SceneLoader::getTemplate("bottles/bottle" + std::to_string(kind));
    instantiate(t, {x, 1.2f, 8.4f}, t.get()->rotation());
  }
  rt->simulate(kWarmUp, kDt);
  return rt;
}

// ---------------------------------------------------------------------------------------------
// Raw Bullet: the bodies and colliders active in the engine's scene, as they are now.

struct RawWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<btRigidBody*> bottles;

  RawWorld() {
    config.setConvexConvexMultipointIterations();
    config.setPlaneConvexMultipointIterations();
    world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
    world->setGravity(btVector3(0, -9.81f, 0));
  }
  ~RawWorld() {
    for (auto& o : objects) world->removeCollisionObject(o.get());
  }
};

// Collision groups as the engine files its objects, so that the same pairs meet: a trigger
// that follows a body meets everything, one without a body meets moving things only, and
// static or kinematic objects never meet each other.
namespace group {
constexpr int kDynamic = 1, kStatic = 2, kKinematic = 4, kStaticTrigger = 8, kBodyTrigger = 16;
constexpr int kAll = 31;
constexpr int kStaticMask = kDynamic | kBodyTrigger;
constexpr int kKinematicMask = kDynamic | kStaticTrigger | kBodyTrigger;
constexpr int kStaticTriggerMask = kDynamic | kKinematic | kBodyTrigger;
}  // namespace group

btVector3 bt(const Vec3& v) {
  return {v.x, v.y, v.z};
}
btTransform bt(const Vec3& p, const Quat& q) {
  return btTransform(btQuaternion(q.x, q.y, q.z, q.w), bt(p));
}

btCollisionShape* shapeOf(Collider& c, RawWorld& w) {
  const Vec3 s = glm::abs(c.object()->lossyScale());
  std::unique_ptr<btCollisionShape> shape;
  if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
    Vec3 half = box->size() * s * 0.5f;
    shape = std::make_unique<btBoxShape>(bt(half));
    shape->setMargin(std::min(0.04f, 0.2f * std::min({half.x, half.y, half.z})));
  } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
    shape = std::make_unique<btSphereShape>(sphere->radius() * std::max({s.x, s.y, s.z}));
  } else if (auto* mesh = dynamic_cast<MeshCollider*>(&c)) {
    auto hull = std::make_unique<btConvexHullShape>();
    for (const Vec3& v : mesh->convexVertices()) hull->addPoint(bt(v * s), false);
    hull->recalcLocalAabb();
    hull->setMargin(0.005f);
    shape = std::move(hull);
  }
  if (!shape) return nullptr;
  w.shapes.push_back(std::move(shape));
  return w.shapes.back().get();
}

btTransform frameOf(const Collider& c) {
  const SceneObject* o = c.object();
  return bt(o->transformPoint(c.center()), o->rotation());
}

std::unique_ptr<RawWorld> copyWorld(Runtime& rt) {
  auto w = std::make_unique<RawWorld>();
  Scene& scene = rt.activeScene();
  std::vector<Collider*> colliders = scene.findObjectsOfType<Collider>();
  for (RigidBody* rb : scene.findObjectsOfType<RigidBody>()) {
    if (!rb->enabled()) continue;
    auto compound = std::make_unique<btCompoundShape>();
    const btTransform body = bt(rb->object()->position(), rb->object()->rotation());
    for (Collider* c : colliders)
      if (c->enabled() && !c->isTrigger() && c->attachedRigidBody() == rb)
        if (btCollisionShape* s = shapeOf(*c, *w))
          compound->addChildShape(body.inverse() * frameOf(*c), s);
    const bool kinematic = rb->isKinematic();
    const float mass = kinematic ? 0.f : rb->mass();
    btVector3 inertia(0, 0, 0);
    if (mass > 0 && compound->getNumChildShapes() > 0)
      compound->calculateLocalInertia(mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, compound.get(), inertia);
    info.m_startWorldTransform = body;
    auto r = std::make_unique<btRigidBody>(info);
    r->setFriction(std::sqrt(0.6f));
    r->setDamping(1 - std::exp(-rb->drag()), 1 - std::exp(-rb->angularDrag()));
    r->setSleepingThresholds(0.1f, 0.1f);
    if (kinematic) {
      r->setCollisionFlags(r->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      r->setActivationState(DISABLE_DEACTIVATION);
    } else {
      r->setLinearVelocity(bt(rb->velocity()));
      r->setAngularVelocity(bt(rb->angularVelocity()));
    }
    if (kinematic)
      w->world->addRigidBody(r.get(), group::kKinematic, group::kKinematicMask);
    else
      w->world->addRigidBody(r.get(), group::kDynamic, group::kAll);
    if (rb->getComponent<game::BottleRollController>()) w->bottles.push_back(r.get());
    w->shapes.push_back(std::move(compound));
    w->objects.push_back(std::move(r));
  }
  // Static colliders and every trigger are objects of their own.
  for (Collider* c : colliders) {
    if (!c->enabled() || (c->attachedRigidBody() && !c->isTrigger())) continue;
    btCollisionShape* s = shapeOf(*c, *w);
    if (!s) continue;
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(s);
    o->setWorldTransform(frameOf(*c));
    o->setFriction(std::sqrt(0.6f));
    const bool attached = c->attachedRigidBody() != nullptr;
    int flags =
        attached ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (c->isTrigger()) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o->setCollisionFlags(flags);
    if (!c->isTrigger())
      w->world->addCollisionObject(o.get(), group::kStatic, group::kStaticMask);
    else if (attached)
      w->world->addCollisionObject(o.get(), group::kBodyTrigger, group::kAll);
    else
      w->world->addCollisionObject(o.get(), group::kStaticTrigger, group::kStaticTriggerMask);
    w->objects.push_back(std::move(o));
  }
  return w;
}

// The levels timed (the argument): the sixth, whose jars the bottles meet most, and the tenth,
// the busiest of the prop levels (sweepers and walls moved by their tweens, which never sleep).
std::string levelOf(const benchmark::State& state) {
  return state.range(0) == 6 ? "09_roll" : "15_roll";  // the sixth and the tenth roll level
}

// Bullet's own step inside the engine's frames, timed by its tick callbacks (which the engine
// leaves unset): from the start of the step's one internal tick to its end. What Bullet does
// round that tick (gravity, kinematic states, motion states) counts as the engine's.
struct BulletClock {
  using Clock = std::chrono::steady_clock;
  Clock::time_point started;
  double seconds = 0;
  void attach(btDiscreteDynamicsWorld& w) {
    w.setInternalTickCallback(&BulletClock::begin, this, true);
    w.setInternalTickCallback(&BulletClock::end, this, false);
  }
  static BulletClock& of(btDynamicsWorld* w) {
    return *static_cast<BulletClock*>(w->getWorldUserInfo());
  }
  static void begin(btDynamicsWorld* w, btScalar) { of(w).started = Clock::now(); }
  static void end(btDynamicsWorld* w, btScalar) {
    BulletClock& c = of(w);
    c.seconds += std::chrono::duration<double>(Clock::now() - c.started).count();
  }
};

void BM_RollFrame_Engine(benchmark::State& state) {
  // One frame holding exactly one fixed step.
  const std::string level = levelOf(state);
  BulletClock bullet;
  double frames = 0;
  auto build = [&] {
    std::unique_ptr<Runtime> r = buildRun(level);
    bullet.attach(worldOf(r->activeScene()).impl().world);
    return r;
  };
  std::unique_ptr<Runtime> rt = stepInWindows(state, kWindow, build, [&](Runtime& r) {
    const auto t = BulletClock::Clock::now();
    r.step(kDt);
    frames += std::chrono::duration<double>(BulletClock::Clock::now() - t).count();
  });
  if (bullet.seconds > 0) {
    state.counters["bullet_us"] = 1e6 * bullet.seconds / double(state.iterations());
    state.counters["frame_x"] = frames / bullet.seconds;
  }
  state.counters["bodies"] = double(rt->activeScene().findObjectsOfType<RigidBody>().size());
  state.counters["colliders"] = double(rt->activeScene().findObjectsOfType<Collider>().size());
}
BENCHMARK(BM_RollFrame_Engine)->Arg(6)->Arg(10)->ArgName("level")->Unit(benchmark::kMicrosecond);

void BM_RollFrame_RawBullet(benchmark::State& state) {
  std::unique_ptr<Runtime> rt = buildRun(levelOf(state));
  std::unique_ptr<RawWorld> w = stepInWindows(
      state, kWindow, [&] { return copyWorld(*rt); },
      [](RawWorld& raw) {
        // The bottles' push and twist, as their physics ticks give it.
        for (btRigidBody* b : raw.bottles) {
          const float push = 8 * kDt;
          b->applyCentralForce(btVector3(0, 0, push));
          btVector3 up = b->getWorldTransform().getBasis() * btVector3(0, 1, 0);
          b->applyTorque(-up * push);
        }
        raw.world->stepSimulation(kDt, 0, kDt);
      });
  state.counters["bodies"] = double(w->world->getNumCollisionObjects());
}
BENCHMARK(BM_RollFrame_RawBullet)->Arg(6)->Arg(10)->ArgName("level")->Unit(benchmark::kMicrosecond);

// The kinematic bodies of a run's world at its start, in the scene's order.
std::vector<Ref<RigidBody>> kinematicBodies(Runtime& rt) {
  std::vector<Ref<RigidBody>> out;
  for (RigidBody* rb : rt.activeScene().findObjectsOfType<RigidBody>())
    if (rb->isKinematic() && detail::BodyEntry::of(*rb)) out.emplace_back(rb);
  return out;
}
btRigidBody* bulletBodyOf(const Ref<RigidBody>& rb) {
  detail::BodyEntry* b = rb ? detail::BodyEntry::of(*rb) : nullptr;
  return b ? b->rigid() : nullptr;
}

// The engine's own Bullet world of the same moment, stepped directly: no scene sync, no events,
// no components. The props' tweens move their kinematic bodies in the engine's frames; here each
// step puts them where the engine had them in the same step of a run from the same moment.
// What no world stepped alone does is the game's own work: on the tenth level the jars the
// bottles break make pieces, so by a window's end the engine's world holds 178 objects, 116 awake
// and 526 manifolds against this one's 154, 92 and 309 (the sixth: the same counts in both).
void BM_RollFrame_SameWorldBullet(benchmark::State& state) {
  const std::string level = levelOf(state);
  struct Same {
    std::unique_ptr<Runtime> rt;
    btDiscreteDynamicsWorld* world = nullptr;
    std::vector<btRigidBody*> bottles, movers;
    std::vector<std::vector<btTransform>> poses;  // per step, per mover
    size_t steps = 0;
  };
  auto build = [&] {
    auto w = std::make_unique<Same>();
    {
      // A mover the run destroys (a jar broken) stays where it was last.
      std::unique_ptr<Runtime> rec = buildRun(level);
      std::vector<Ref<RigidBody>> movers = kinematicBodies(*rec);
      std::vector<btTransform> last(movers.size(), btTransform::getIdentity());
      for (size_t m = 0; m < movers.size(); ++m)
        if (btRigidBody* r = bulletBodyOf(movers[m])) last[m] = r->getWorldTransform();
      for (int i = 0; i < kWindow; ++i) {
        rec->step(kDt);
        for (size_t m = 0; m < movers.size(); ++m)
          if (btRigidBody* r = bulletBodyOf(movers[m])) last[m] = r->getWorldTransform();
        w->poses.push_back(last);
      }
    }
    w->rt = buildRun(level);
    w->world = &worldOf(w->rt->activeScene()).impl().world;
    for (const Ref<RigidBody>& m : kinematicBodies(*w->rt)) w->movers.push_back(bulletBodyOf(m));
    for (auto* b : w->rt->activeScene().findObjectsOfType<game::BottleRollController>())
      if (auto* entry = detail::BodyEntry::of(*b->getComponent<RigidBody>()))
        w->bottles.push_back(entry->rigid());
    return w;
  };
  std::unique_ptr<Same> w = stepInWindows(state, kWindow, build, [](Same& same) {
    const auto& at = same.poses[std::min(same.steps++, same.poses.size() - 1)];
    for (size_t i = 0; i < same.movers.size() && i < at.size(); ++i) {
      same.movers[i]->setWorldTransform(at[i]);
      same.movers[i]->setInterpolationWorldTransform(at[i]);
    }
    for (btRigidBody* b : same.bottles) {
      const float push = 8 * kDt;
      b->applyCentralForce(btVector3(0, 0, push));
      b->applyTorque(-(b->getWorldTransform().getBasis() * btVector3(0, 1, 0)) * push);
    }
    same.world->stepSimulation(kDt, 0, kDt);
  });
  state.counters["movers"] = double(w->movers.size());
  state.counters["objects"] = double(w->world->getNumCollisionObjects());
}
BENCHMARK(BM_RollFrame_SameWorldBullet)
    ->Arg(6)
    ->Arg(10)
    ->ArgName("level")
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The autoplay player: three attempts from a fresh store, frames and game time per wall second.

void BM_Autoplay(benchmark::State& state) {
  log::setEchoLevel(LogLevel::Error);
  SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
  int64_t frames = 0;
  double gameSeconds = 0;
  for (auto _ : state) {
    SceneLoader::clearTemplates();
    app::Options o;
    o.headless = true;
    o.autoplay = 3;
    o.seed = 1;
    app::AutoplayResult r = app::playAutoplay(o);
    frames += r.frames;
    gameSeconds += r.gameSeconds;
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["game_s_per_s"] = benchmark::Counter(gameSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Autoplay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
