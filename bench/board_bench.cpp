// The merge board's per-frame cost: a frame of the real main scene with a full board (15 tiles,
// 15 units) while one unit is held and dragged (its drag plane ray, its sphere cast, the
// highlight) against the same frame with no unit held and the pointer moving; against the held
// frame with the detection off (the drag alone); and against that drag frame plus one raw Bullet
// sphere cast of the detection's shape, from where it casts each frame, in the engine's own
// Bullet world, leaving out the unit's own box as the detection does. Goal: the detection adds at
// most 1.2x what that raw cast adds. (The older baseline, the frame with nothing held plus a raw
// cast from the two places, casts in a world where the unit is not under the sphere.)
//
// The cast starts at the held unit's pointer child, whose box lies just below it: a sphere whose
// centre starts inside a box costs Bullet a penetration solve of about 90 us per cast, one whose
// centre starts outside it a few. The unit templates keep the centre outside for that reason, and
// the detection has the sweep pass through its own box altogether.
//
// And the hold's sphere cast alone, through the engine, against raw Bullet sweeping the same
// sphere through the same boxes.
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/loader.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_internal.h"
#include "engine/platform/analytics.h"
#include "engine/platform/haptics.h"
#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "game/board/drag.h"
#include "game/board/player_references.h"
#include "game/board/ray_cast_hit_detection.h"
#include "game/board/tile_references.h"
#include "game/core/game_manager.h"

namespace {
using namespace engine;

constexpr float kFrame = 1.f / 60.f;
constexpr float kLift = 1.0f;  // increaseAbleOffset.y of the unit templates

// The main scene with a unit of kind 1..3 on every base tile, play running.
class FullBoard {
 public:
  FullBoard() {
    SceneLoader::setContentRoot(std::string(ROLLMERGE_SOURCE_DIR) + "/content");
    setCurrentPrefsPath("");
    Analytics::setBackend(std::make_unique<RecordingAnalytics>());
    Haptics::setBackend(std::make_unique<RecordingHaptics>());
    log::setEchoLevel(LogLevel::Error);
    rt = std::make_unique<Runtime>();
    prefs().setInt("Manual", 1);
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        prefs().setInt("Tile_r" + std::to_string(r) + "c" + std::to_string(c), 1 + (r + c) % 3);
    rt->loadSceneList();
    rt->loadSceneNow(0);
    rt->simulate(1.0f, kFrame);
    game::GameManager::instance->PlayGame();
    rt->simulate(0.2f, kFrame);
  }
  Vec2 screenOf(const Vec3& world) const {
    Vec3 s = Camera::main()->worldToScreenPoint(world);
    return {s.x, s.y};
  }
  Vec3 tilePos(const std::string& id) const {
    for (auto* t : findObjectsOfType<game::TileReferences>())
      if (t->tileId == id) return t->object()->position();
    return {};
  }
  int units() const { return int(findObjectsOfType<game::PlayerReferences>().size()); }

  std::unique_ptr<Runtime> rt;
};

// Two pointer points over tiles of the board's middle rows, at the drag plane.
struct Path {
  Vec2 a, b;
};
Path overTiles(const FullBoard& board) {
  Vec3 p = board.tilePos("Tile_r2c1"), q = board.tilePos("Tile_r3c0");
  return {board.screenOf({p.x, kLift, p.z}), board.screenOf({q.x, kLift, q.z})};
}

void BM_BoardFrameNoHold(benchmark::State& state) {
  FullBoard board;
  const Path path = overTiles(board);
  bool flip = false;
  for (auto _ : state) {
    Input::injectPointer(flip ? path.a : path.b, false);
    flip = !flip;
    board.rt->step(kFrame);
  }
  state.counters["units"] = board.units();
}
BENCHMARK(BM_BoardFrameNoHold)->Unit(benchmark::kMicrosecond);

// A raw Bullet sweep that leaves out some objects, as a Bullet user leaves out the body that
// casts.
struct SkippingSweep : btCollisionWorld::ClosestConvexResultCallback {
  using ClosestConvexResultCallback::ClosestConvexResultCallback;
  const std::vector<const btCollisionObject*>* skip = nullptr;
  bool needsCollision(btBroadphaseProxy* proxy) const override {
    if (!ClosestConvexResultCallback::needsCollision(proxy)) return false;
    auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return !skip || std::find(skip->begin(), skip->end(), co) == skip->end();
  }
};

// The Bullet objects that hold an object's own colliders.
std::vector<const btCollisionObject*> bulletObjectsOf(const SceneObject& o) {
  std::vector<const btCollisionObject*> out;
  for (Collider* c : o.getComponents<Collider>())
    if (detail::ColliderEntry* e = detail::ColliderEntry::of(*c)) {
      if (e->own)
        out.push_back(e->own->co.get());
      else if (e->owner)
        out.push_back(e->owner->rigid());
    }
  return out;
}

// One raw Bullet sweep of the detection's sphere, from the object it sits on, in the tick where
// the detection would run.
class RawSweep : public Component {
  ENGINE_COMPONENT(RawSweep)
 public:
  btCollisionWorld* world = nullptr;
  std::vector<const btCollisionObject*> own;
  int found = 0;
  void tick() override {
    const Vec3 o = position();
    const btVector3 from(o.x, o.y, o.z), to(o.x, o.y - 1000, o.z);
    SkippingSweep cb(from, to);
    cb.skip = &own;
    world->convexSweepTest(&sphere_, btTransform(btQuaternion::getIdentity(), from),
                           btTransform(btQuaternion::getIdentity(), to), cb);
    found += cb.hasHit() ? 1 : 0;
  }

 private:
  btSphereShape sphere_{game::RayCastHitDetection::kCastRadius};
};

// Picks up the unit of the front middle tile; the held unit's detection, or null.
game::RayCastHitDetection* pickUpFront(FullBoard& board) {
  Vec3 front = board.tilePos("Tile_r0c1");
  Input::injectPointer(board.screenOf(front + Vec3(0, 0.7f, 0)), true);
  board.rt->step(kFrame);
  for (auto* d : findObjectsOfType<game::Drag>())
    if (auto* cast = d->getComponent<game::RayCastHitDetection>(); d->isPressed && cast)
      return cast;
  return nullptr;
}

// A raw sweep on the detection's object, in the board's Bullet world.
RawSweep* addRawSweep(FullBoard& board, game::RayCastHitDetection& detection) {
  auto* sweep = detection.object()->addComponent<RawSweep>();
  sweep->world = &worldOf(board.rt->activeScene()).impl().world;
  sweep->own = bulletObjectsOf(*detection.object());
  return sweep;
}

enum class Held { Detecting, DragOnly, DragPlusRawCast };

// DragOnly: the held unit's detection switched off after the pick-up, which leaves the drag
// alone (the unit moved by the pointer, its body and trigger pushed to Bullet), the part of a
// held frame that no cast does. DragPlusRawCast: that frame plus one raw Bullet sweep of the
// detection's sphere from where the detection casts, in the tick where it casts, leaving out the
// unit's own box as the detection does: the like-for-like baseline of the held frame.
void holdingOne(benchmark::State& state, Held mode) {
  FullBoard board;
  const Path path = overTiles(board);
  RawSweep* sweep = nullptr;
  if (game::RayCastHitDetection* cast = pickUpFront(board)) {
    cast->setEnabled(mode == Held::Detecting);
    if (mode == Held::DragPlusRawCast) sweep = addRawSweep(board, *cast);
  }
  bool flip = false;
  for (auto _ : state) {
    Input::injectPointer(flip ? path.a : path.b, true);
    flip = !flip;
    board.rt->step(kFrame);
  }
  int held = 0;
  for (auto* d : findObjectsOfType<game::Drag>()) held += d->isPressed ? 1 : 0;
  state.counters["held"] = held;
  state.counters["units"] = board.units();
  if (sweep) state.counters["hit"] = sweep->found > 0 ? 1 : 0;
  Input::injectPointer(path.a, false);
  board.rt->step(kFrame);
}
void BM_BoardFrameHoldingOne(benchmark::State& state) {
  holdingOne(state, Held::Detecting);
}
BENCHMARK(BM_BoardFrameHoldingOne)->Unit(benchmark::kMicrosecond);
void BM_BoardFrameHoldingOneDragOnly(benchmark::State& state) {
  holdingOne(state, Held::DragOnly);
}
BENCHMARK(BM_BoardFrameHoldingOneDragOnly)->Unit(benchmark::kMicrosecond);
void BM_BoardFrameHoldingOneDragPlusRawCast(benchmark::State& state) {
  holdingOne(state, Held::DragPlusRawCast);
}
BENCHMARK(BM_BoardFrameHoldingOneDragPlusRawCast)->Unit(benchmark::kMicrosecond);

// The three held frames above in turn on one board, in blocks of frames, each timed on its own:
// the machine's slow swings between phases land on all three alike, where three benchmarks run
// apart see different phases. The first frames of a block, after a component is switched, are
// left out. Counters: each mode's frame, the detection's and the raw sweep's extra over the drag
// alone, and their ratio (the goal: at most 1.2). Two ways to move the pointer: from one end of
// the path to the other every frame (arg 0), where a frame without a physics step leaves the unit
// where Bullet last had it, so the drag alone and the raw sweep skip that frame's placement; and
// gliding along the path and back, a new place every frame as under a finger (arg 1).
void BM_BoardFrameHeldModesInTurn(benchmark::State& state) {
  constexpr int kBlock = 24, kSkip = 4;
  const bool glide = state.range(0) == 1;
  FullBoard board;
  const Path path = overTiles(board);
  game::RayCastHitDetection* detection = pickUpFront(board);
  if (!detection) {
    state.SkipWithError("no unit held");
    return;
  }
  RawSweep* sweep = addRawSweep(board, *detection);
  double seconds[3] = {0, 0, 0};
  int64_t frames[3] = {0, 0, 0};
  bool flip = false;
  for (auto _ : state) {
    for (int mode = 0; mode < 3; ++mode) {
      detection->setEnabled(mode == 0);
      sweep->setEnabled(mode == 1);
      for (int i = 0; i < kBlock; ++i) {
        if (glide) {
          const float t = float(i < kBlock / 2 ? i : kBlock - i) / float(kBlock / 2);
          Input::injectPointer(path.a + (path.b - path.a) * t, true);
        } else {
          Input::injectPointer(flip ? path.a : path.b, true);
          flip = !flip;
        }
        const auto t = std::chrono::steady_clock::now();
        board.rt->step(kFrame);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        if (i < kSkip) continue;
        seconds[mode] += took;
        ++frames[mode];
      }
    }
  }
  double us[3];
  for (int m = 0; m < 3; ++m) us[m] = frames[m] ? 1e6 * seconds[m] / double(frames[m]) : 0;
  state.counters["detecting_us"] = us[0];
  state.counters["drag_raw_us"] = us[1];
  state.counters["drag_us"] = us[2];
  state.counters["detect_extra_us"] = us[0] - us[2];
  state.counters["raw_extra_us"] = us[1] - us[2];
  if (us[1] > us[2]) state.counters["extra_x"] = (us[0] - us[2]) / (us[1] - us[2]);
  state.counters["hit"] = sweep->found > 0 ? 1 : 0;
  Input::injectPointer(path.a, false);
  board.rt->step(kFrame);
}
BENCHMARK(BM_BoardFrameHeldModesInTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Where the held unit casts from while the pointer is at each end of the path.
std::vector<Vec3> heldCastOrigins(const Path& path) {
  FullBoard board;
  std::vector<Vec3> origins;
  if (game::RayCastHitDetection* cast = pickUpFront(board))
    for (Vec2 at : {path.b, path.a}) {
      Input::injectPointer(at, true);
      board.rt->step(kFrame);
      origins.push_back(cast->position());
    }
  Input::injectPointer(path.a, false);
  board.rt->step(kFrame);
  return origins;
}

void BM_BoardFrameNoHoldPlusRawCast(benchmark::State& state) {
  std::vector<Vec3> origins;
  {
    FullBoard probe;
    origins = heldCastOrigins(overTiles(probe));
  }
  FullBoard board;
  const Path path = overTiles(board);
  btCollisionWorld& world = worldOf(board.rt->activeScene()).impl().world;
  btSphereShape sphere(game::RayCastHitDetection::kCastRadius);
  bool flip = false;
  int found = 0;
  for (auto _ : state) {
    Input::injectPointer(flip ? path.a : path.b, false);
    board.rt->step(kFrame);
    const Vec3 o = origins.size() == 2 ? origins[flip ? 1 : 0] : Vec3(0, 3, 0);
    btTransform from(btQuaternion::getIdentity(), btVector3(o.x, o.y, o.z));
    btTransform to(btQuaternion::getIdentity(), btVector3(o.x, o.y - 1000, o.z));
    btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
    world.convexSweepTest(&sphere, from, to, cb);
    found += cb.hasHit() ? 1 : 0;
    flip = !flip;
  }
  state.counters["origins"] = double(origins.size());
  state.counters["hit"] = found > 0 ? 1 : 0;
}
BENCHMARK(BM_BoardFrameNoHoldPlusRawCast)->Unit(benchmark::kMicrosecond);

// ---- the cast alone: 15 tile triggers and 15 unit boxes, a sphere of radius 1 swept down.

constexpr int kRows = 5, kCols = 3;
Vec3 tileAt(int r, int c) {
  return {-2.f + 2.f * float(c), 0, -6.f + 2.f * float(r)};
}
const Vec3 kCastFrom{0, 2 * kLift + 1.6f, -2.2f};  // the held unit's pointer child

void BM_SphereCastEngine(benchmark::State& state) {
  Runtime rt;
  Scene& scene = rt.activeScene();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      SceneObject* tile = scene.createObject("Tile");
      tile->setPosition(tileAt(r, c));
      auto* box = tile->addComponent<BoxCollider>();
      box->setTrigger(true);
      box->setCenter({0, 0.3f, 0});
      box->setSize({1.8f, 0.6f, 1.8f});
      SceneObject* unit = scene.createObject("Unit");
      unit->setPosition(tileAt(r, c));
      unit->addComponent<RigidBody>()->setKinematic(true);
      SceneObject* touch = scene.createObject("Touch", unit);
      touch->setLocalPosition({0, 0.7f, 0});
      auto* ub = touch->addComponent<BoxCollider>();
      ub->setTrigger(true);
      ub->setSize({1.3f, 1.4f, 1.3f});
    }
  rt.step(kFrame);
  RaycastHit hit;
  int found = 0;
  for (auto _ : state) {
    found += sphereCast(kCastFrom, 1.0f, {0, -1, 0}, hit) ? 1 : 0;
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit"] = found > 0 ? 1 : 0;
}
BENCHMARK(BM_SphereCastEngine);

void BM_SphereCastRawBullet(benchmark::State& state) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &config);
  btBoxShape tileShape(btVector3(0.9f, 0.3f, 0.9f));
  btBoxShape unitShape(btVector3(0.65f, 0.7f, 0.65f));
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  auto add = [&](btCollisionShape* shape, const Vec3& at) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(shape);
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(at.x, at.y, at.z));
    o->setWorldTransform(t);
    o->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    world.addCollisionObject(o.get());
    objects.push_back(std::move(o));
  };
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      add(&tileShape, tileAt(r, c) + Vec3(0, 0.3f, 0));
      add(&unitShape, tileAt(r, c) + Vec3(0, 0.7f, 0));
    }
  world.updateAabbs();
  btSphereShape sphere(1.0f);
  btTransform from, to;
  from.setIdentity();
  to.setIdentity();
  from.setOrigin(btVector3(kCastFrom.x, kCastFrom.y, kCastFrom.z));
  to.setOrigin(btVector3(kCastFrom.x, kCastFrom.y - 1000, kCastFrom.z));
  int found = 0;
  for (auto _ : state) {
    btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
    world.convexSweepTest(&sphere, from, to, cb);
    found += cb.hasHit() ? 1 : 0;
    benchmark::DoNotOptimize(cb.m_closestHitFraction);
  }
  state.counters["hit"] = found > 0 ? 1 : 0;
  for (auto& o : objects) world.removeCollisionObject(o.get());
}
BENCHMARK(BM_SphereCastRawBullet);

}  // namespace
