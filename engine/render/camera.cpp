/*
 * Turns a camera's fields and its object's pose into view and projection matrices and into
 * conversions between world, viewport and screen points, and finds the camera and light to use.
 * The matrix and the point conversions work from the same half-height tangent, aspect and lens
 * shift; changing one without the other makes points miss the drawn picture. Viewport x and y run
 * from 0 to 1 across the view, with z the depth along the camera's forward axis. Results follow
 * the current `Screen` size.
 */
#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/render.h"

namespace engine {

// ---------------------------------------------------------------------------------------------
// Camera

void Camera::fields(FieldVisitor& v) {
  v.field("fieldOfView", fieldOfView);
  v.field("minAspect", minAspect);
  v.field("wideAspect", wideAspect);
  v.field("wideCenterX", wideCenterX);
  v.field("nearClip", nearClip);
  v.field("farClip", farClip);
  v.field("backgroundColor", backgroundColor);
  v.field("skyColor", skyColor);
  v.field("fogStart", fogStart);
  v.field("fogEnd", fogEnd);
  v.field("fogDensity", fogDensity);
}

Color Camera::skyTop() const {
  // An alpha of 0 marks the sky colour as unset.
  return skyColor.a > 0 ? skyColor : backgroundColor;
}

Color Light::groundAmbient() const {
  if (groundColor.a > 0) return groundColor;
  return {ambientColor.r * 0.75f, ambientColor.g * 0.75f, ambientColor.b * 0.75f, 1};
}

Camera* Camera::main() {
  Loop* loop = detail::mainLoop();
  return loop ? main(*loop) : nullptr;
}

// Scenes are searched in order. The walk has no early exit, so `found` makes later visits do
// nothing.
Camera* Camera::main(Loop& loop) {
  for (size_t i = 0, n = loop.sceneCount(); i < n; ++i) {
    Scene* s = &loop.sceneAt(i);
    Camera* found = nullptr;
    s->forEachObject([&](SceneObject* o) {
      if (found || !o->compareTag("MainCamera")) return;
      for (const auto& c : o->components()) {
        auto* cam = dynamic_cast<Camera*>(c.get());
        if (cam && cam->enabled()) {
          found = cam;
          return;
        }
      }
    });
    if (found) return found;
  }
  return nullptr;
}

float Camera::aspect() const {
  return float(Screen::width()) / float(Screen::height());
}

// The shift in NDC on screens wider than `wideAspect`: a `wideCenterX` of 0.75 gives 0.5, moving
// the centre to three quarters of the width.
float Camera::lensShift() const {
  if (wideAspect <= 0 || aspect() <= wideAspect) return 0;
  return std::clamp(wideCenterX, 0.f, 1.f) * 2 - 1;
}

namespace {
// The clamp keeps the tangent positive and finite, since the projection divides by it.
float tanHalf(float fov) {
  float f = std::clamp(fov, 0.01f, 179.f);
  return std::tan(glm::radians(f) * 0.5f);
}
// Half the view's height at depth 1 on the current screen.
float tanHalfFov(const Camera& c) {
  float t = tanHalf(c.fieldOfView);
  const float a = c.aspect();
  // Below `minAspect` the view grows taller to keep its width: with `minAspect` 1 and an aspect of
  // 0.5, t doubles.
  if (c.minAspect > 0 && a < c.minAspect) t *= c.minAspect / a;
  return t;
}
}  // namespace

float Camera::verticalFieldOfView() const {
  return glm::degrees(2 * std::atan(tanHalfFov(*this)));
}

// Built from position and rotation alone, so the object's scale does not affect the view.
Mat4 Camera::viewMatrix() const {
  Mat4 camToWorld =
      glm::translate(Mat4(1.f), object()->position()) * glm::mat4_cast(object()->rotation());
  return glm::inverse(camToWorld);
}

Mat4 Camera::projectionMatrix() const {
  // Near stays above zero and far beyond near, so the divisions by f - n below hold.
  float n = std::max(nearClip, 1e-4f);
  float f = std::max(farClip, n * 1.001f);
  float t = tanHalfFov(*this);
  // Left-handed perspective: view +z is forward; depth maps to OpenGL's [-1, 1].
  Mat4 p(0.f);
  p[0][0] = 1.f / (t * aspect());
  p[1][1] = 1.f / t;
  p[2][0] = lensShift();  // x_clip += shift * z: the centre moves by shift in NDC
  // With w = z, depth n lands on -1 and depth f on 1.
  p[2][2] = (f + n) / (f - n);
  p[2][3] = 1.f;
  p[3][2] = -2.f * f * n / (f - n);
  return p;
}

// The z returned is the true depth, negative behind the camera. Points there still get an x and y,
// mirrored, so callers must check z.
Vec3 Camera::worldToViewportPoint(const Vec3& world) const {
  Vec3 v = glm::inverse(object()->rotation()) * (world - object()->position());
  float z = v.z;
  // A point in the camera's plane has no projection; keep the result finite.
  float zs = std::abs(z) < 1e-7f ? (z < 0 ? -1e-7f : 1e-7f) : z;
  float t = tanHalfFov(*this);
  float nx = v.x / (zs * t * aspect()) + lensShift();
  float ny = v.y / (zs * t);
  return {nx * 0.5f + 0.5f, ny * 0.5f + 0.5f, z};
}

// The inverse of `worldToViewportPoint`: the shift is taken off before scaling by depth.
Vec3 Camera::viewportToWorldPoint(const Vec3& vp) const {
  float t = tanHalfFov(*this);
  float nx = vp.x * 2 - 1 - lensShift(), ny = vp.y * 2 - 1;
  Vec3 v{nx * vp.z * t * aspect(), ny * vp.z * t, vp.z};
  return object()->position() + object()->rotation() * v;
}

Vec3 Camera::worldToScreenPoint(const Vec3& world) const {
  Vec3 vp = worldToViewportPoint(world);
  return {vp.x * float(Screen::width()), vp.y * float(Screen::height()), vp.z};
}

Vec3 Camera::screenToWorldPoint(const Vec3& screen) const {
  return viewportToWorldPoint(
      {screen.x / float(Screen::width()), screen.y / float(Screen::height()), screen.z});
}

// Starts on the near plane and runs along the line from the camera's position through the pixel.
Ray Camera::screenPointToRay(const Vec2& px) const {
  Vec3 nearPoint = screenToWorldPoint({px.x, px.y, std::max(nearClip, 0.f)});
  Vec3 dir = screenToWorldPoint({px.x, px.y, 1}) - object()->position();
  float len = glm::length(dir);
  Ray r;
  r.origin = nearPoint;
  r.direction = len > 0 ? dir / len : object()->forward();
  return r;
}

// ---------------------------------------------------------------------------------------------
// Light

void Light::fields(FieldVisitor& v) {
  v.field("color", color);
  v.field("intensity", intensity);
  v.field("ambientColor", ambientColor);
  v.field("groundColor", groundColor);
  v.field("shadowStrength", shadowStrength);
}

Light* Light::main() {
  Loop* loop = detail::mainLoop();
  return loop ? main(*loop) : nullptr;
}

Light* Light::main(Loop& loop) {
  for (Light* l : findObjectsOfType<Light>(loop))
    if (l->enabled()) return l;
  return nullptr;
}

}  // namespace engine
