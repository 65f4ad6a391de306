/*
 * Converts between Euler angles, quaternions and look directions, interpolates, and intersects
 * rays with planes. The Euler functions share one order, Ry * Rx * Rz: quatFromEuler builds that
 * product and eulerFromQuat reads the angles out of its matrix, so neither can change alone.
 * lookRotation and Plane use fixed fallbacks for zero-length input.
 */
#include "engine/platform/math.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace {
float wrap360(float deg) {
  float r = std::fmod(deg, 360.f);
  if (r < 0) r += 360.f;
  // Adding 360 to a tiny negative such as -1e-6 rounds to exactly 360 in float; this brings it
  // back to 0.
  if (r >= 360.f) r -= 360.f;
  return r;
}
}  // namespace

Quat angleAxis(float degrees, const Vec3& axis) {
  return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

Quat quatFromEuler(const Vec3& d) {
  return angleAxis(d.y, kUp) * angleAxis(d.x, kRight) * angleAxis(d.z, kForward);
}

Vec3 eulerFromQuat(const Quat& qIn) {
  Quat q = glm::normalize(qIn);
  // R = Ry * Rx * Rz; m[col][row] in glm.
  glm::mat3 m = glm::mat3_cast(q);
  float m12 = m[2][1];  // row 1, col 2: -sin(x)
  float sx = std::clamp(-m12, -1.f, 1.f);
  float x = std::asin(sx);
  float y, z;
  // Past about 89.2 degrees cos(x) is close to zero, and both atan2 calls would be working on
  // rounding noise.
  if (std::abs(sx) < 0.9999f) {
    y = std::atan2(m[2][0], m[2][2]);  // sin(y)cos(x), cos(y)cos(x)
    z = std::atan2(m[0][1], m[1][1]);  // cos(x)sin(z), cos(x)cos(z)
  } else {
    // Gimbal lock: put everything into y.
    z = 0;
    // With z = 0 the first column is (cos y, 0, -sin y), which gives y directly.
    y = std::atan2(-m[0][2], m[0][0]);
  }
  return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

Quat lookRotation(const Vec3& forward, const Vec3& up) {
  float len = glm::length(forward);
  if (len < 1e-6f) return kIdentity;
  Vec3 f = forward / len;
  Vec3 r = glm::cross(up, f);
  if (glm::length(r) < 1e-6f) {
    // Forward parallel to up: pick any right.
    r = glm::cross(std::abs(f.x) < 0.9f ? kRight : kForward, f);
  }
  r = glm::normalize(r);
  Vec3 u = glm::cross(f, r);
  glm::mat3 m(r, u, f);
  return glm::normalize(glm::quat_cast(m));
}

Quat slerp(const Quat& a, const Quat& b, float t) {
  t = std::clamp(t, 0.f, 1.f);
  // q and -q are the same rotation, so the sign of b can be chosen to suit the shorter arc.
  Quat bb = glm::dot(a, b) < 0 ? -b : b;
  return glm::normalize(glm::slerp(a, bb, t));
}

Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
  t = std::clamp(t, 0.f, 1.f);
  return a + (b - a) * t;
}

Plane::Plane(const Vec3& n, const Vec3& point) {
  float len = glm::length(n);
  normal = len > 0 ? n / len : Vec3(0, 1, 0);
  // A normal of (0, 1, 0) through the point (0, 2, 0) gives distance -2.
  distance = -glm::dot(normal, point);
}

bool Plane::raycast(const Ray& ray, float& enter) const {
  float denom = glm::dot(ray.direction, normal);
  float num = -glm::dot(ray.origin, normal) - distance;
  if (std::abs(denom) < 1e-7f) {
    enter = 0;
    return false;
  }
  // For that plane, a ray from (0, 5, 0) pointing down has num = -5 + 2 = -3 and denom = -1, so
  // enter is 3.
  enter = num / denom;
  return enter > 0;
}

// A default Bounds already contains the origin; for a tight box, set min and max to the first
// point beforehand.
void Bounds::encapsulate(const Vec3& p) {
  min = glm::min(min, p);
  max = glm::max(max, p);
}

}  // namespace engine
