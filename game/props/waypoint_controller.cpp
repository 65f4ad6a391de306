#include "game/props/waypoint_controller.h"

#include <algorithm>

#include "engine/physics/physics.h"
#include "engine/platform/log.h"
#include "engine/runtime/runtime.h"

namespace game {

namespace {
using States = WaypointController::MovementStates;

// Puts the shared state back to running at every load of the game's scene, so that a route that
// stopped the movers of one level leaves the next level's movers moving. Made by the first mover
// of a runtime, which is itself a first load.
class MoverStateReset final : public engine::Subsystem {
 public:
  explicit MoverStateReset(engine::Runtime& rt) : rt_(rt) {
    WaypointController::movementState = States::running;
  }
  void sceneUnloaded(engine::Scene& scene) override {
    if (&scene == &rt_.activeScene()) WaypointController::movementState = States::running;
  }

 private:
  engine::Runtime& rt_;
};
}  // namespace

void WaypointController::fields(engine::FieldVisitor& v) {
  v.field("movementSpeed", movementSpeed);
  v.field("rotationSpeed", rotationSpeed);
  v.field("allWayPoints", allWayPoints);
  v.field("currentTarget", currentTarget);
  v.field("currentPoint", currentPoint);
  v.field("stopOnEnd", stopOnEnd);
}

void WaypointController::wake() {
  engine::Runtime::of(*this)->system<MoverStateReset>();
  instance = engine::Ref<WaypointController>(this);
}

void WaypointController::start() {
  // An empty route, or a start outside it, leaves the mover without a waypoint: idle.
  if (currentPoint >= 0 && currentPoint < int32_t(allWayPoints.size()))
    currentTarget = allWayPoints[size_t(currentPoint)];
  else
    currentTarget = {};
}

void WaypointController::tick() {
  if (movementState == MovementStates::stop) return;
  engine::log::debug("k");
  if (!currentTarget) return;
  Move();
  Rotate();
}

void WaypointController::Move() {
  engine::SceneObject* o = object();
  const engine::Vec3 target = currentTarget->position();
  const float d = movementSpeed * engine::Runtime::of(*this)->deltaTime();
  const engine::Vec3 v = target - o->position();
  const float len2 = glm::dot(v, v);
  if (len2 == 0 || (d >= 0 && len2 <= d * d)) {
    o->setPosition(target);
    return;
  }
  o->setPosition(o->position() + v * (d / std::sqrt(len2)));
}

void WaypointController::Rotate() {
  const float t = std::clamp(rotationSpeed * engine::Runtime::of(*this)->deltaTime(), 0.f, 1.f);
  const engine::Quat to = currentTarget->rotation();
  object()->setRotation(t >= 1 ? to : glm::slerp(object()->rotation(), to, t));
}

void WaypointController::triggerBegins(engine::Collider& other) {
  // Waypoints other than the current one are passed without effect.
  if (!currentTarget || other.object() != currentTarget.get()) return;
  ++currentPoint;
  const int32_t count = int32_t(allWayPoints.size());
  if (currentPoint >= count) {
    if (stopOnEnd) {
      movementState = MovementStates::stop;
      return;
    }
    currentPoint = 0;
  }
  currentTarget = allWayPoints[size_t(currentPoint)];
}

}  // namespace game
