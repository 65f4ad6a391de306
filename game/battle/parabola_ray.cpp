/*
 * Finds the launch velocity that carries a body to a target at a fixed speed, then evaluates the
 * flight in closed form. Plot must run first: it stores the start, velocity and acceleration that
 * GetPosition and GetDirection read. Lift and acceleration are laid along world Y, so gravity is
 * expected to point down that axis.
 */
#include "game/battle/parabola_ray.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace game {

namespace {
// A vector too short to have a direction gives zero instead of a division by nearly nothing.
engine::Vec3 unit(const engine::Vec3& v) {
  const float len = glm::length(v);
  return len > 0.00001f ? v / len : engine::Vec3{0, 0, 0};
}
[[noreturn]] void unreachable() {
  throw std::runtime_error("No valid solution for parabola");
}
}  // namespace

float ParabolaRay::Plot(const engine::Vec3& startPos, const engine::Vec3& endPos, float speed,
                        const engine::Vec3& gravity, bool shortest) {
  const float g = glm::length(gravity);
  const engine::Vec3 gn = unit(gravity);
  const engine::Vec3 delta = endPos - startPos;
  const float gg = glm::dot(gn, gn);
  // Removes the part of delta along gravity, leaving the horizontal offset; y below is the
  // target's height above the start.
  const engine::Vec3 dh = gg < FLT_MIN ? delta : delta - gn * glm::dot(delta, gn) / gg;
  const float y = -glm::dot(delta, gn);
  const float D = glm::length(dh);
  start = startPos;
  end = endPos;
  if (D < 1e-6f) {
    // Straight above or below: a vertical launch, up at `speed`; the flat choice meets the
    // target on the way up, the other on the way down.
    const float disc = speed * speed - 2 * g * y;
    if (g <= 0 || disc < 0) unreachable();
    const float r = std::sqrt(disc);
    // Roots of y = speed * t - g * t * t / 2. Speed 10, g 10 and y 3.2 give r = 6 and times 0.4
    // and 1.6. For a target below, the first root is negative and the later one is used.
    float t = shortest ? (speed - r) / g : (speed + r) / g;
    if (t < 0) t = (speed + r) / g;
    acceleration = {0, -g, 0};
    startVel = {0, speed, 0};
    return t;
  }
  // The tangent of the launch angle solves a quadratic with roots T - sqrt(Q) and T + sqrt(Q).
  // Speed 10, g 10, D 8 and y 0 give T = 1.25 and sqrt(Q) = 0.75, so tangents 0.5 and 2, about
  // 26.6 and 63.4 degrees.
  const float Q = speed * speed * (speed * speed - 2 * g * y) / (g * g * D * D) - 1;
  // Written as a negation so that NaN is rejected too.
  if (!(Q >= 0)) unreachable();
  const float T = speed * speed / (g * D);
  const float t1 = std::atan(T - std::sqrt(Q));
  const float t2 = std::atan(T + std::sqrt(Q));
  const float theta = shortest ? std::fmin(t1, t2) : std::fmax(t1, t2);
  acceleration = {0, -g, 0};
  startVel = unit(dh) * speed * std::cos(theta) + engine::Vec3{0, 1, 0} * speed * std::sin(theta);
  // Horizontal speed is constant, so distance over it is the flight time.
  return D / (speed * std::cos(theta));
}

engine::Vec3 ParabolaRay::GetPosition(float t) const {
  return start + startVel * t + 0.5f * acceleration * t * t;
}

engine::Vec3 ParabolaRay::GetDirection(float t) const {
  return unit(startVel + acceleration * t);
}

float ParabolaRay::GetMaxDistance(float speed, float gravity) {
  return speed * speed / gravity;
}

float ParabolaRay::GetMaxDistance(float speed, float yDiff, float gravity) {
  // The distance at which Q in Plot reaches 0. Speed 10, gravity 10 and yDiff 3.2 give 6, against
  // 10 on level ground; a yDiff too high for the speed gives NaN.
  return std::sqrt(speed * speed - 2 * gravity * yDiff) * speed / gravity;
}

}  // namespace game
