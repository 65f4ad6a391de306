// Shared value types, rotation helpers and geometry (rays, planes, bounds).
//
// World axes: x right, y up, z forward (a left-handed frame). A positive rotation about an axis
// turns the next axis towards the one after it: about y, +z turns towards +x.
// Euler angles are in degrees and applied about z, then x, then y (rotation = Ry * Rx * Rz);
// reading them back gives each angle in [0, 360).
#pragma once
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace engine {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// Colour in 0..1 floats.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

// Colour in 8-bit channels.
struct Color32 {
  uint8_t r = 255, g = 255, b = 255, a = 255;
  bool operator==(const Color32&) const = default;
  Color toColor() const { return {r / 255.f, g / 255.f, b / 255.f, a / 255.f}; }
};

inline constexpr Vec3 kUp{0, 1, 0};
inline constexpr Vec3 kForward{0, 0, 1};
inline constexpr Vec3 kRight{1, 0, 0};
inline const Quat kIdentity{1, 0, 0, 0};  // glm order: w, x, y, z

// Rotation from Euler angles in degrees (z, then x, then y).
Quat quatFromEuler(const Vec3& degrees);
// Euler angles in degrees of a unit quaternion, each in [0, 360).
Vec3 eulerFromQuat(const Quat& q);
// Rotation of `degrees` about a unit `axis`.
Quat angleAxis(float degrees, const Vec3& axis);
// Rotation whose forward (+z) is `forward` and whose up leans towards `up`; identity for a zero
// forward.
Quat lookRotation(const Vec3& forward, const Vec3& up = kUp);
// Spherical interpolation by t clamped to [0, 1], along the shorter arc.
Quat slerp(const Quat& a, const Quat& b, float t);
// Linear interpolation of vectors by t clamped to [0, 1].
Vec3 lerp(const Vec3& a, const Vec3& b, float t);

// A half-line: origin + direction * distance (direction is unit length).
struct Ray {
  Vec3 origin{0, 0, 0};
  Vec3 direction{0, 0, 1};
  Vec3 getPoint(float distance) const { return origin + direction * distance; }
};

// An infinite plane: the points p with dot(normal, p) + distance == 0.
struct Plane {
  Vec3 normal{0, 1, 0};  // unit length
  float distance = 0;
  Plane() = default;
  Plane(const Vec3& normal, const Vec3& pointOnPlane);  // normal is normalised
  // Distance along the ray to the plane in `enter`; false when the ray is parallel to it or
  // the plane lies behind the origin (`enter` is then 0 or the negative distance).
  bool raycast(const Ray& ray, float& enter) const;
  float distanceToPoint(const Vec3& p) const { return glm::dot(normal, p) + distance; }
};

// An axis-aligned box in world units.
struct Bounds {
  Vec3 min{0, 0, 0};
  Vec3 max{0, 0, 0};
  Vec3 center() const { return (min + max) * 0.5f; }
  Vec3 size() const { return max - min; }
  void encapsulate(const Vec3& p);
};

}  // namespace engine
