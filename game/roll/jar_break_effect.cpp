#include "game/roll/jar_break_effect.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render.h"
#include "engine/tween/tween.h"
#include "game/fx/fx_manager.h"
#include "game/fx/sound_cues.h"
#include "game/roll/break_jar_with_ground_collision.h"
#include "game/roll/camera_move.h"
#include "game/roll/camera_shake.h"

namespace game {

namespace {
constexpr engine::Color kClay{0.86f, 0.72f, 0.56f, 1};  // the unglazed inside of a shard
constexpr float kShakePerSize = 0.05f;                  // largest jitter step, world units

void setKinematic(engine::SceneObject* o, bool kinematic) {
  if (!o) return;
  if (auto* rb = o->getComponent<engine::RigidBody>()) rb->setKinematic(kinematic);
}

// A released body inside `jar` leaves the jar's tree (keeping its world pose), so that a jar
// carried by a mover does not drag its loose pieces along.
void detachFrom(engine::SceneObject* jar, engine::SceneObject* released) {
  if (jar && released && released != jar && released->isChildOf(jar))
    released->setParent(nullptr, true);
}

// The rigid body on the object of every collider within `radius` of `center`.
template <class F>
void forBodiesInSphere(const engine::Vec3& center, float radius, F&& f) {
  std::vector<engine::Ref<engine::RigidBody>> bodies;
  for (engine::Collider* c : engine::overlapSphere(center, radius))
    if (auto* rb = c->object()->getComponent<engine::RigidBody>()) bodies.emplace_back(rb);
  for (auto& rb : bodies)
    if (rb) f(*rb);
}
}  // namespace

void JarBreakEffect::fields(engine::FieldVisitor& v) {
  v.field("jarPower", jarPower);
  v.field("brokenJar", brokenJar);
  v.field("brokenParts", brokenParts);
  v.field("jar", jar);
  v.field("balls", balls);
  v.field("connectedJars", connectedJars);
  v.op("EnableBrokenJar", [this] { EnableBrokenJar(); });
}

void JarBreakEffect::EnableBrokenJar() {
  if (brokenJar) brokenJar->setActive(true);
  if (jar) jar->setActive(false);
}

float JarBreakEffect::SizeOf(engine::SceneObject* intact) {
  constexpr float kPlainHeight = 0.8f;  // the clay jar's intact model
  float low = 1e9f, high = -1e9f;
  if (intact)
    for (auto* r : intact->getComponentsInChildren<engine::MeshRenderer>(true)) {
      const engine::Bounds b = r->bounds();
      low = std::min(low, b.min.y);
      high = std::max(high, b.max.y);
    }
  return high > low ? std::clamp((high - low) / kPlainHeight, 0.5f, 3.f) : 1.f;
}

void JarBreakEffect::PlayBreakSound(engine::SceneObject* intact) {
  // A jar twice as tall as the plain clay one breaks a fifth lower.
  const float size = SizeOf(intact);
  SoundCues::Play("JarBreak", std::pow(size, -0.32f), std::min(1.f, 0.55f + 0.3f * size));
}

void JarBreakEffect::BreakJar(const engine::Vec3& hitPoint) {
  if (!*broken_) Impact(hitPoint, true);
  *broken_ = true;
  EnableBrokenJar();
  if (jar && jar->parent()) jar->parent()->setTag("Untagged");
  // Blast first: bodies still kinematic here are not moved by it.
  forBodiesInSphere(hitPoint, 0.5f,
                    [&](engine::RigidBody& rb) { rb.addExplosionForce(10, hitPoint, 0.5f); });
  for (auto& b : balls) {
    setKinematic(b.get(), false);
    detachFrom(object(), b.get());
  }
  for (auto& part : brokenParts) {
    if (!part) continue;
    part->setKinematic(false);
    detachFrom(object(), part->object());
    part->addExplosionForce(10, hitPoint, 0.1f);
  }
  for (auto& j : connectedJars) {
    setKinematic(j.get(), false);
    detachFrom(object(), j.get());
  }
}

void JarBreakEffect::MakeHoleInJar(const engine::Vec3& hitPoint, float radius) {
  Hole hole{engine::Ref<engine::SceneObject>(object()), hitPoint, radius};
  Impact(hitPoint, false);
  EnableBrokenJar();
  engine::tween::delayedCall(
      5, [this, hole] { HoleCleanUp(hole); }, engine::Clock::Real, this);
  engine::tween::delayedCall(
      0.1f, [this, hole] { HoleBlast(hole); }, engine::Clock::Real, this);
}

float JarBreakEffect::Size() const {
  return SizeOf(jar.get());
}

void JarBreakEffect::Impact(const engine::Vec3& at, bool broke) {
  ImpactOf(jar.get(), at, broke);
}

void JarBreakEffect::ImpactOf(engine::SceneObject* intact, const engine::Vec3& at, bool broke) {
  const float size = SizeOf(intact);
  const float weight = broke ? 1.f : 0.4f;
  engine::Color glaze{0.8f, 0.5f, 0.3f, 1};
  if (intact)
    if (auto* body = intact->getComponentInChildren<engine::MeshRenderer>(true))
      glaze = body->material().color;
  if (FXManager::instance) FXManager::instance->PlayJarBurst(at, glaze, kClay, size * weight);
  // Only a camera resting on the run shakes: one on its way would hide the jitter and be pulled
  // back to where it was when the shake began, and the board view must stay still under a
  // finger dragging units while an earlier bottle breaks jars out of sight.
  engine::Camera* cam = engine::Camera::main();
  auto* move = cam ? cam->getComponent<CameraMove>() : nullptr;
  if (CameraShake::instance && (!move || move->restingOnRun()))
    CameraShake::instance->ShakeBy(kShakePerSize * size * weight, 0.1f + 0.05f * size);
  if (broke)
    PlayBreakSound(intact);
  else
    SoundCues::Play("JarHole");
}

bool JarBreakEffect::Broke() const {
  if (*broken_) return true;
  for (auto* landing : object()->getComponents<BreakJarWithGroundCollision>())
    if (landing->jar == jar && landing->landed()) return true;
  return false;
}

void JarBreakEffect::HoleCleanUp(const Hole& hole) {
  // A jar broken since the hole stays broken: its intact colliders must not come back. One that
  // only stopped counting (its fall timer ran out) never broke and gets them back.
  if (!hole.jarObject || !jar || Broke()) return;
  jar->setActive(true);
  for (auto* r : jar->getComponentsInChildren<engine::MeshRenderer>(true)) r->setEnabled(false);
}

void JarBreakEffect::HoleBlast(const Hole& hole) {
  if (!hole.jarObject) return;
  forBodiesInSphere(hole.hitPoint, hole.radius, [&](engine::RigidBody& rb) {
    rb.setKinematic(false);
    detachFrom(object(), rb.object());
    rb.addExplosionForce(100, hole.hitPoint, hole.radius);
  });
  for (auto& b : balls) {
    setKinematic(b.get(), false);
    detachFrom(object(), b.get());
  }
}

}  // namespace game
