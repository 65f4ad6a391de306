/*
 * Gives the small scene props their behaviour: reactions to contacts, per-frame measuring and
 * turning, and switches that set objects active or inactive. Content reaches the props through the
 * names passed in the fields methods, which expose stored values and also operations that scene
 * wiring calls with a string or a bool. References to scene objects may be empty, so they are
 * tested before use, and a prop with nothing to act on leaves things as they are.
 */
#include "game/props/small_props.h"

#include <cmath>

#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"

namespace game {

namespace {
// Scene wiring names objects by name; inactive ones count, since switching them on is the point.
engine::SceneObject* objectNamed(const engine::Component& c, const std::string& name) {
  // An empty name finds nothing, rather than matching an object that has no name. The operations
  // that use this lookup accept the null it returns.
  if (name.empty() || !c.scene()) return nullptr;
  return c.scene()->findFirst([&](engine::SceneObject* o) { return o->name() == name; }, true);
}
}  // namespace

void Bouncer::fields(engine::FieldVisitor& v) {
  v.field("power", power);
}

void Bouncer::contactBegins(const engine::Collision& c) {
  engine::RigidBody* body = c.rigidBody.get();
  // front() on an empty contact list is undefined, so a collision without contacts gives no push.
  if (!body || c.contacts.empty()) return;
  // The normal points from the hitting collider towards the prop; the push sends it back.
  body->addForce(-c.contacts.front().normal * power, engine::ForceMode::Impulse);
}

void BoundaryLimitation::fields(engine::FieldVisitor& v) {
  v.field("boundariesLimit", boundariesLimit);
  v.field("inBoundaries", inBoundaries);
}

void BoundaryLimitation::tick() {
  engine::SceneObject* parent = object()->parent();
  // Without a parent the flag keeps its last value.
  if (!parent) return;
  const engine::Vec3 p = parent->position();
  // Both tests are strict: with a limit of 5, a parent at x = 5 is outside, and a limit of 0 is
  // never met.
  inBoundaries = std::fabs(p.x) < boundariesLimit.x && std::fabs(p.z) < boundariesLimit.z;
}

void ObjectMover::fields(engine::FieldVisitor& v) {
  v.field("moveSpeed", moveSpeed);
  v.field("lastPos", lastPos);
  v.field("currentPos", currentPos);
  v.field("startMovement", startMovement);
  v.field("speed", speed);
}

void ObjectMover::start() {
  // Equal samples make the first measured speed 0 instead of a jump from stored positions.
  currentPos = object()->position();
  lastPos = currentPos;
}

void ObjectMover::tick() {
  if (startMovement) return;
  const float dt = engine::Runtime::of(*this)->deltaTime();
  // The stored samples are compared before they shift, hence the lag of one frame: x = 1 and x =
  // 1.5 with dt 0.02 give 25. A dt of 0 would divide by zero, so the last speed stays.
  if (dt > 0) speed = glm::length(currentPos - lastPos) / dt;
  lastPos = currentPos;
  currentPos = object()->position();
}

void Rotator::fields(engine::FieldVisitor& v) {
  v.field("speed", speed);
}

void Rotator::tick() {
  // A speed of (0, 6, 0) makes a full turn in 60 frames.
  object()->setLocalEulerAngles(object()->localEulerAngles() + speed);
}

void SceneObjectManager::fields(engine::FieldVisitor& v) {
  v.field("onLift", onLift);
  v.field("onPressed", onPressed);
  v.field("onHold", onHold);
  v.field("activate", activate);
  v.field("objectToEffect", objectToEffect);
  v.field("allObjectsToOnOff", allObjectsToOnOff);
  v.opWith<std::string>("SelfActivateDeActivate", [this](std::string name) {
    SelfActivateDeActivate(objectNamed(*this, name));
  });
  v.opWith<std::string>("OnOffObject",
                        [this](std::string name) { OnOffObject(objectNamed(*this, name)); });
  v.opWith<std::string>("FindAndActivateDeactivateObject",
                        [this](std::string tag) { FindAndActivateDeactivateObject(tag); });
}

void SceneObjectManager::wake() {
  instance = this;
}

void SceneObjectManager::start() {
  // An object set by content before the start is kept.
  if (!objectToEffect) objectToEffect = object();
}

void SceneObjectManager::tick() {
  // The flags combine freely, and with all of them off no input acts. With onHold the state is set
  // again in each frame the button is down.
  const bool act = (onLift && engine::Input::getButtonUp("Fire1")) ||
                   (onPressed && engine::Input::getButtonDown("Fire1")) ||
                   (onHold && engine::Input::getButton("Fire1"));
  if (act && objectToEffect) objectToEffect->setActive(activate);
}

void SceneObjectManager::SelfActivateDeActivate(engine::SceneObject* o) {
  if (o) o->setActive(!o->activeSelf());
}

void SceneObjectManager::OnOffObject(engine::SceneObject* o) {
  if (!o) return;
  o->setActive(true);
  for (const auto& other : allObjectsToOnOff)
    if (other && other.get() != o) other->setActive(false);
}

void SceneObjectManager::FindAndActivateDeactivateObject(const std::string& tagToFind) {
  engine::SceneObject* root = objectToEffect.get();
  if (!root || !root->activeInHierarchy()) return;
  // If the tag finds no object, keep is null and nothing in the tree is spared.
  engine::SceneObject* keep = engine::findWithTag(*engine::Runtime::of(*this), tagToFind);
  // The active objects are collected before any is switched, because switching off a parent makes
  // its children inactive in the hierarchy and they would be missed. Each one collected has its
  // own flag on, so the flip below turns it off.
  std::vector<engine::Ref<engine::SceneObject>> collected;
  root->forEachInTree([&](engine::SceneObject* o) {
    if (o->activeInHierarchy()) collected.emplace_back(o);
  });
  for (const auto& o : collected)
    if (o && o.get() != keep) SelfActivateDeActivate(o.get());
}

void AnimatedShoot::fields(engine::FieldVisitor& v) {
  v.field("endPosition", endPosition);
}

void AnimatedShoot::tick() {
  if (endPosition) object()->lookAt(endPosition->position(), engine::kUp);
}

void SwitchPanels::fields(engine::FieldVisitor& v) {
  v.field("Menu", Menu);
  v.field("Panel", Panel);
  v.opWith<bool>("OnToggleClick", [this](bool on) { OnToggleClick(on); });
}

void SwitchPanels::wake() {
  // The listener holds a Ref instead of this, so a toggle that outlives the component calls
  // nothing.
  engine::Ref<SwitchPanels> self(this);
  if (auto* toggle = getComponent<engine::Toggle>())
    toggle->onValueChanged.addListener([self](bool on) {
      if (self) self->OnToggleClick(on);
    });
}

void SwitchPanels::OnToggleClick(bool isActive) {
  if (!Menu || !Panel) return;
  Menu->setActive(isActive);
  Panel->setActive(!isActive);
}

void VariableManager::fields(engine::FieldVisitor& v) {
  v.field("isDead", isDead);
}

void UIparticleHandler::fields(engine::FieldVisitor& v) {
  v.field("UIParticle", UIParticle);
}

}  // namespace game
