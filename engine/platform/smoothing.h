// Damped smoothing and angle helpers. Angles are in degrees; times in seconds.
#pragma once
#include <limits>

#include "engine/platform/math.h"

namespace engine {

// Pass as maxSpeed for no speed limit.
inline constexpr float kNoSpeedCap = std::numeric_limits<float>::infinity();

// Moves `current` towards `target` as a critically damped spring that gets there in about
// `smoothTime` seconds, at most `maxSpeed` units per second, over `deltaTime` seconds. `velocity`
// (units per second) carries the spring's state between calls. Never passes the target; returns
// `current` unchanged when deltaTime <= 0.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float maxSpeed,
                 float deltaTime);
// The same for points; the speed limit applies to the length of the motion.
Vec3 smoothDamp(const Vec3& current, const Vec3& target, Vec3& velocity, float smoothTime,
                float maxSpeed, float deltaTime);

// Shortest signed turn in degrees from angle `a` to angle `b`, in (-180, 180].
float deltaAngle(float a, float b);
// Interpolates from angle `a` to `b` along the shorter way by t clamped to [0, 1] (not wrapped).
float lerpAngle(float a, float b, float t);
// `current` moved towards `target` by at most `maxDelta` (a negative maxDelta moves away).
float moveTowards(float current, float target, float maxDelta);
// `value` clamped to [0, 1]; NaN gives 0.
float clamp01(float value);

}  // namespace engine
