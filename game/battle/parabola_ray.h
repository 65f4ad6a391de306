// Ballistic solver: the launch from a start point to a target at a given speed under gravity,
// on the flat or the high arc, and the flight's position and direction at any time.
#pragma once
#include "engine/platform/math.h"

namespace game {

class ParabolaRay {
 public:
  engine::Vec3 start{0, 0, 0}, end{0, 0, 0};
  engine::Vec3 startVel{0, 0, 0};
  engine::Vec3 acceleration{0, 0, 0};

  // Solves the launch and returns the flight time in seconds. Throws std::runtime_error("No
  // valid solution for parabola") when the target is out of reach at this speed (the last
  // solution is kept). A target straight above or below (no horizontal distance) is shot
  // straight up at `speed`: the flat choice meets it on the way up, the other on the way down
  // (a target below is met on the way down either way).
  float Plot(const engine::Vec3& startPos, const engine::Vec3& endPos, float speed,
             const engine::Vec3& gravity, bool shortest);
  engine::Vec3 GetPosition(float t) const;
  engine::Vec3 GetDirection(float t) const;
  engine::Vec3 GetStartVelocity() const { return startVel; }
  // Range on level ground at the best angle.
  static float GetMaxDistance(float speed, float gravity);
  static float GetMaxDistance(float speed, float yDiff, float gravity);
};

}  // namespace game
