/*
 * Two independent paths stop a jar counting by retagging its parent: a ground contact, which also
 * swaps the models and blasts the parts, and a real-time timer that tick arms once the body is no
 * longer kinematic.
 */
#include "game/roll/break_jar_with_ground_collision.h"

#include "engine/tween/tween.h"
#include "game/roll/jar_break_effect.h"

namespace game {

void BreakJarWithGroundCollision::fields(engine::FieldVisitor& v) {
  v.field("radius", radius);
  v.field("power", power);
  v.field("brokenJar", brokenJar);
  v.field("jar", jar);
  v.field("allParts", allParts);
}

void BreakJarWithGroundCollision::contactBegins(const engine::Collision& collision) {
  engine::SceneObject* other = collision.hitObject();
  if (!other || !other->compareTag("Ground")) return;
  if (!*landed_) JarBreakEffect::ImpactOf(jar.get(), position(), true);
  *landed_ = true;
  if (brokenJar) brokenJar->setActive(true);
  if (jar) jar->setActive(false);
  const engine::Vec3 center = position();
  for (auto& part : allParts) {
    if (!part) continue;
    // Released before the push, since a force does not move a kinematic body.
    part->setKinematic(false);
    part->addExplosionForce(power, center, radius);
  }
  UntagJar();
}

void BreakJarWithGroundCollision::tick() {
  auto* body = getComponent<engine::RigidBody>();
  if (!body || body->isKinematic()) {
    // Turning kinematic again rearms the timer for the next fall; a call already pending is not
    // cancelled.
    untagScheduled_ = false;
    return;
  }
  if (isbroken || untagScheduled_) return;
  untagScheduled_ = true;
  engine::tween::delayedCall(
      5, [this] { UntagJar(); }, engine::Clock::Real, this);
}

void BreakJarWithGroundCollision::UntagJar() {
  if (jar && jar->parent()) jar->parent()->setTag("Untagged");
}

}  // namespace game
