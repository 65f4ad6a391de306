/*
 * Moves a camera a fraction of the remaining distance toward its goal on each tick, so the
 * approach slows as it nears. CamFollow looks its target up by tag after a delay and idles while
 * it has none; CameraFollow relies on the one in its fields.
 */
#include "game/roll/camera_follow.h"

#include <algorithm>

#include "engine/runtime/runtime.h"

namespace game {

namespace {
float gameDelta(const engine::Component& c) {
  return engine::Runtime::of(c)->deltaTime();
}
}  // namespace

void CamFollow::fields(engine::FieldVisitor& v) {
  v.field("target", target);
  v.field("positionOffset", positionOffset);
  v.field("targetRotation", targetRotation);
  v.field("lookSpeed", lookSpeed);
  v.field("turnSpeed", turnSpeed);
  v.field("avoidTarget", avoidTarget);
  v.field("followTarget", followTarget);
  v.field("updatedTransition", updatedTransition);
  v.op("SetTarget", [this] { SetTarget(); });
}

void CamFollow::start() {
  if (!avoidTarget) invoke("SetTarget", kSetTargetDelay);
}

// Replaces a target loaded from the scene, unless avoidTarget kept start from scheduling this.
void CamFollow::SetTarget() {
  target = engine::findWithTag(*engine::Runtime::of(*this), "Cam1");
}

void CamFollow::tick() {
  if (target) ResetTarget();
}

void CamFollow::ResetTarget() {
  engine::SceneObject* self = object();
  const float dt = gameDelta(*this);
  const engine::Vec3 goal = target->position();
  if (followTarget) {
    const engine::Vec3 p = self->position();
    // The clamp keeps a long frame from overshooting: lookSpeed 5 with dt 0.02 closes a tenth of
    // the gap, while dt 0.3 gives 1.5, cut to 1, and lands on the goal.
    self->setPosition(p + (goal - p) * std::clamp(lookSpeed * dt, 0.f, 1.f));
    self->setRotation(engine::slerp(self->rotation(), target->rotation(), turnSpeed * dt));
  } else {
    self->lookAt(goal);
    cameraPosition = goal + kOffset;
    const engine::Vec3 p = self->position();
    self->setPosition(p + (cameraPosition - p) * std::clamp(lookSpeed * dt, 0.f, 1.f));
  }
}

void CameraFollow::fields(engine::FieldVisitor& v) {
  v.field("smoothness", smoothness);
  v.field("targetObject", targetObject);
  v.field("initalOffset", initalOffset);
}

void CameraFollow::tick() {
  if (!targetObject) return;
  engine::SceneObject* self = object();
  // The offset is added in world axes, so a turning target does not swing the camera around it.
  cameraPosition = targetObject->position() + initalOffset;
  const engine::Vec3 p = self->position();
  self->setPosition(p + (cameraPosition - p) * std::clamp(smoothness * gameDelta(*this), 0.f, 1.f));
}

}  // namespace game
