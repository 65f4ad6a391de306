// A level prop that travels a route of waypoint objects: each frame it moves straight towards
// the current waypoint at a constant speed and turns towards that waypoint's rotation; when its
// collider enters the current waypoint's trigger volume the next waypoint becomes current. At the
// end of the route it starts again from the first waypoint, or stops every mover of the level.
//
// Scene values: each waypoint carries a trigger collider, the prop a collider (with a kinematic
// RigidBody when it must push bodies); waypoints are spaced so that their triggers do not
// overlap the prop at two waypoints at once, or the second arrival never begins.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/platform/math.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

namespace game {

class WaypointController : public engine::Component {
  ENGINE_COMPONENT(WaypointController)
 public:
  // Only stop has an effect: every other value lets movers move.
  enum class MovementStates : int32_t {
    running = 0,
    starting = 1,
    stop = 2,
    pause = 3,
    resume = 4
  };

  // A point of a route with a facing; plain data.
  struct RoutePoint {
    engine::Vec3 position{0, 0, 0};
    engine::Vec3 direction{0, 0, 0};
    RoutePoint() = default;
    RoutePoint(const engine::Vec3& position, const engine::Vec3& direction)
        : position(position), direction(direction) {}
  };

  // Shared by the movers of the level being played; every level load starts it at running.
  static inline MovementStates movementState = MovementStates::running;
  float movementSpeed = 0;  // distance units per second of game time
  float rotationSpeed = 0;  // fraction of the remaining turn per second of game time
  engine::Ref<engine::SceneObject> currentTarget;
  static inline engine::Ref<WaypointController> instance;

  const std::vector<engine::Ref<engine::SceneObject>>& wayPoints() const { return allWayPoints; }
  int32_t currentIndex() const { return currentPoint; }

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;
  void triggerBegins(engine::Collider& other) override;

 private:
  void Move();
  void Rotate();

  std::vector<engine::Ref<engine::SceneObject>> allWayPoints;
  int32_t currentPoint = 0;
  bool stopOnEnd = false;
};

}  // namespace game
