/*
 * Turns a turret's parts towards a target and picks that target among the rolling bottles.
 * BottleSight writes the target of the Turret on the same object, and the Turret's tick reads it
 * to smooth yaw and pitch separately. The two velocities carry the smoothing from frame to frame.
 */
#include "game/props/turret.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/smoothing.h"
#include "engine/runtime/runtime.h"
#include "game/roll/bottle_roll_controller.h"

namespace game {

float turretDeltaAngle(float a, float b) {
  // Subtracting whole turns leaves 0 to 360, and the clamp catches rounding at the ends. From 350
  // to 10: -340 + 360 = 20; from 10 to 350: 340, returned as -20.
  float r = (b - a) - std::floor((b - a) / 360.f) * 360.f;
  r = std::clamp(r, 0.f, 360.f);
  return r > 180.f ? r - 360.f : r;
}

void Turret::FillFromChain() {
  engine::SceneObject* self = object();
  // A chain of another shape ends the filling early, and the parts not yet reached keep their
  // earlier values.
  if (self->children().size() != 1) return;
  pivot = self->children()[0];
  if (pivot->children().size() != 1) return;
  yaw = pivot->children()[0];
  pitch.clear();
  for (engine::SceneObject* c : yaw->children()) pitch.emplace_back(c);
}

void Turret::fields(engine::FieldVisitor& v) {
  v.field("target", target);
  v.field("pivot", pivot);
  v.field("yaw", yaw);
  v.field("pitch", pitch);
  v.field("enablePitch", enablePitch);
  v.field("enableYaw", enableYaw);
  v.field("yawSpeed", yawSpeed);
  v.field("pitchSpeed", pitchSpeed);
  v.field("dampSpeed", dampSpeed);
}

void Turret::tick() {
  if (!target || !yaw) return;
  const float dt = engine::Runtime::of(*this)->deltaTime();
  if (enableYaw) {
    const engine::Vec3 dir = target->position() - yaw->position();
    const float h = engine::eulerFromQuat(engine::lookRotation(dir)).y;
    engine::Vec3 e = yaw->localEulerAngles();
    // The goal is the present angle plus the wrapped difference, not the heading itself: at 350
    // with heading 10 it is 370, so the part does not swing back through 180.
    e.z = engine::smoothDamp(e.z, e.z + turretDeltaAngle(e.z, h), yawVelocity, dampSpeed, yawSpeed,
                             dt);
    yaw->setLocalEulerAngles(e);
  }
  if (enablePitch && !pitch.empty() && pitch.front()) {
    engine::SceneObject* first = pitch.front().get();
    const engine::Vec3 dir = target->position() - first->position();
    const float elevation = engine::eulerFromQuat(engine::lookRotation(dir)).x;
    engine::Vec3 e = first->localEulerAngles();
    const float px = engine::smoothDamp(e.x, e.x + turretDeltaAngle(e.x, elevation), pitchVelocity,
                                        dampSpeed, pitchSpeed, dt);
    // The tilt is worked out once, from the first barrel, whose other two angles are copied to the
    // rest as well.
    for (const auto& part : pitch)
      if (part) part->setLocalEulerAngles({px, e.y, e.z});
  }
}

void BottleSight::fields(engine::FieldVisitor& v) {
  v.field("restTarget", restTarget);
}

void BottleSight::tick() {
  auto* turret = getComponent<Turret>();
  if (!turret) return;
  const engine::Vec3 here = object()->position();
  engine::SceneObject* nearest = nullptr;
  float best = 0;
  for (BottleRollController* bottle :
       engine::findObjectsOfType<BottleRollController>(*engine::Runtime::of(*this))) {
    engine::SceneObject* o = bottle->object();
    if (o->isDestroying()) continue;
    const engine::Vec3 d = o->position() - here;
    const float d2 = glm::dot(d, d);
    // Squared distances order the same as distances, and on a tie the bottle found first stays.
    if (!nearest || d2 < best) {
      nearest = o;
      best = d2;
    }
  }
  turret->target = nearest ? nearest : restTarget.get();
}

}  // namespace game
