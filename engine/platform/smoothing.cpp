/*
 * Advances values towards a target one time step at a time and stores nothing itself: the spring's
 * only memory is the velocity the caller passes back in. Both smoothDamp versions limit the gap,
 * integrate the spring, cap step and velocity, then snap to a target that was passed.
 */
#include "engine/platform/smoothing.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
constexpr float kMinSmoothTime = 1e-4f;

// exp(-x) to within a fraction of a percent for the x a frame gives, and cheaper.
float decayFactor(float x) {
  return 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
}
}  // namespace

float smoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
  // Written as a negation so that a NaN deltaTime also returns here, with velocity untouched.
  if (!(deltaTime > 0)) return current;
  // The floor keeps omega finite: a smoothTime of 0 gives 2 / 0.0001 = 20000.
  smoothTime = std::max(smoothTime, kMinSmoothTime);
  maxSpeed = std::max(maxSpeed, 0.0f);
  const float omega = 2.0f / smoothTime;
  const float decay = decayFactor(omega * deltaTime);

  // A far target is pulled within reach, so the spring never asks for more than maxSpeed.
  const float maxChange = maxSpeed * smoothTime;
  const float change = std::clamp(current - target, -maxChange, maxChange);
  const float goal = current - change;
  const float temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * decay;
  float result = goal + (change + temp) * decay;

  const float maxStep = maxSpeed * deltaTime;
  if (std::fabs(result - current) > maxStep)
    result = current + std::copysign(maxStep, result - current);
  if (std::fabs(velocity) > maxSpeed) velocity = std::copysign(maxSpeed, velocity);

  const float before = target - current;
  const float after = target - result;
  // From 0 towards 10, a result of 10.2 turns the gap from 10 to -0.2, so it becomes 10 with
  // velocity 0.
  if (before == 0 || (before > 0) != (after > 0)) {
    result = target;
    velocity = 0;
  }
  return result;
}

Vec3 smoothDamp(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime,
                float maxSpeed, float deltaTime) {
  if (!(deltaTime > 0)) return current;
  smoothTime = std::max(smoothTime, kMinSmoothTime);
  maxSpeed = std::max(maxSpeed, 0.0f);
  const float omega = 2.0f / smoothTime;
  const float decay = decayFactor(omega * deltaTime);

  auto limitLength = [](Vec3 v, float maxLength) {
    const float len2 = glm::dot(v, v);
    // An infinite maxLength or a zero vector fails this test, so neither reaches the division.
    return len2 > maxLength * maxLength ? v * (maxLength / std::sqrt(len2)) : v;
  };
  const Vec3 change = limitLength(current - target, maxSpeed * smoothTime);
  const Vec3 goal = current - change;
  const Vec3 temp = (velocity + omega * change) * deltaTime;
  velocity = (velocity - omega * temp) * decay;
  Vec3 result = goal + (change + temp) * decay;

  result = current + limitLength(result - current, maxSpeed * deltaTime);
  velocity = limitLength(velocity, maxSpeed);

  // Past the plane through the target that faces the approach means the target was passed.
  const Vec3 before = target - current;
  if (before == Vec3(0) || glm::dot(before, target - result) < 0) {
    result = target;
    velocity = Vec3(0);
  }
  return result;
}

float deltaAngle(float a, float b) {
  // fmod leaves d between -360 and 360, so one correction is enough: from 350 to 10 gives -340,
  // then 20.
  float d = std::fmod(b - a, 360.0f);
  if (d > 180.0f) {
    d -= 360.0f;
  } else if (d <= -180.0f) {
    d += 360.0f;
  }
  return d;
}

float lerpAngle(float a, float b, float t) {
  return a + deltaAngle(a, b) * clamp01(t);
}

float moveTowards(float current, float target, float maxDelta) {
  const float gap = target - current;
  // A negative maxDelta can't pass this test, so moving away has no end point.
  if (std::fabs(gap) <= maxDelta) return target;
  return current + (gap > 0 ? maxDelta : -maxDelta);
}

float clamp01(float value) {
  if (!(value > 0)) return 0;
  return value < 1 ? value : 1;
}

}  // namespace engine
