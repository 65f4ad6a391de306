/*
 * Looks for a RigidBody on the very object of each collider within radius, so a collider on a
 * child object without its own body is passed over.
 */
#include "game/roll/break_bottle.h"

#include "engine/physics/physics.h"

namespace game {

void BreakBottle::fields(engine::FieldVisitor& v) {
  v.field("radius", radius);
  v.field("power", power);
  v.field("specialBottle", specialBottle);
}

void BreakBottle::DestroyBottle() {
  const engine::Vec3 center = position();
  for (engine::Collider* c : engine::overlapSphere(center, radius))
    if (auto* rb = c->object()->getComponent<engine::RigidBody>())
      rb->addExplosionForce(power, center, radius);
}

}  // namespace game
