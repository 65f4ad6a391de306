/*
 * Predicts a projectile's path by really simulating it. PredictionManager launches a copy in a
 * second physics scene, steps that scene many times within one call and writes the positions to a
 * line and dots; Shooter asks for this when its aim changes and fires the real ball through the
 * same launch helper. MyParabola instead flies a dummy in the ordinary world and records it tick
 * by tick until DummyCollision reports a contact. Both switch automatic physics stepping off in
 * wake, step the ordinary world from physicsTick, and give stepping back when the last of them
 * goes. The manager has to wake before predictions or obstacle copies are asked for.
 */
#include "game/battle/prediction.h"

#include <algorithm>
#include <string>

#include "engine/input/input.h"
#include "engine/platform/log.h"
#include "engine/runtime/runtime.h"
#include "game/fx/sound_cues.h"

namespace game {

namespace {

// A copy in flight for a prediction (or standing in for an obstacle) only collides: its own
// behaviours and renderers would act on the level or be drawn.
void makeInert(engine::SceneObject& copy) {
  copy.forEachInTree([](engine::SceneObject* o) {
    for (const auto& c : o->components()) {
      // Colliders and bodies stay untouched, so the copy meets obstacles with the original's shape
      // and mass.
      if (dynamic_cast<engine::Collider*>(c.get()) || dynamic_cast<engine::RigidBody*>(c.get()))
        continue;
      c->setEnabled(false);
      if (dynamic_cast<engine::MeshRenderer*>(c.get()) ||
          dynamic_cast<engine::LineRenderer*>(c.get()) ||
          dynamic_cast<engine::ParticleSystem*>(c.get()))
        engine::destroy(c.get());
    }
  });
}

// `except` is the component now being destroyed, which a search may still find and which must not
// keep stepping switched off on its own account.
template <class T>
bool stepsTheWorld(const T* c, const engine::Component* except) {
  return c != except && c->stepsTheWorld() && c->isActiveAndEnabled() &&
         !c->object()->isDestroying();
}

// Automatic stepping comes back once no component that steps the world itself is left.
void releaseStepping(const engine::Component* self) {
  // Both kinds are asked because either one switches stepping off: a MyParabola that goes while a
  // PredictionManager still runs must not bring it back, or the world would be stepped twice.
  engine::Runtime* rt = engine::Runtime::of(*self);
  if (!rt) return;
  for (auto* p : engine::findObjectsOfType<PredictionManager>(*rt, true))
    if (stepsTheWorld(p, self)) return;
  for (auto* p : engine::findObjectsOfType<MyParabola>(*rt, true))
    if (stepsTheWorld(p, self)) return;
  rt->system<engine::PhysicsSystem>().setAutoSimulation(true);
}

// Shared by predicted and real shots, so that equal forces on equal bodies start equal flights. An
// impulse changes velocity by force / mass: 10 on a mass of 2 adds 5. Without a RigidBody the
// object stays where it is and the error is logged.
void launch(engine::SceneObject& body, const engine::Vec3& force) {
  if (auto* rb = body.getComponent<engine::RigidBody>())
    rb->addForce(force, engine::ForceMode::Impulse);
  else
    engine::log::error("prediction: projectile '" + body.name() + "' has no RigidBody");
}

}  // namespace

// Normalizing first keeps the dot a pure cosine of half the angle; the limit treats turns below
// about 0.16 degrees as none.
bool sameRotation(const engine::Quat& a, const engine::Quat& b) {
  return glm::dot(glm::normalize(a), glm::normalize(b)) > 0.999999f;
}

// Compares squared lengths, so the tolerance is 0.00001 units.
bool samePosition(const engine::Vec3& a, const engine::Vec3& b) {
  const engine::Vec3 d = a - b;
  return glm::dot(d, d) < 1e-10f;
}

// ---------------------------------------------------------------------------------------------
// PredictionManager

int PredictionManager::gapFor(int maxIterations, int numberOfDots) {
  // Steps between dots, rounded down: 100 iterations and 10 dots give 10. More dots than
  // iterations give 0, which predict takes as no dots to place, as it does for numberOfDots 0.
  return numberOfDots == 0 ? 0 : maxIterations / numberOfDots;
}

void PredictionManager::fields(engine::FieldVisitor& v) {
  Singleton::fields(v);
  v.field("obstacles", obstacles);
  v.field("maxIterations", maxIterations);
  v.field("pathDotPrefab", pathDotPrefab);
  v.field("numberOfDots", numberOfDots);
  v.field("dotsList", dotsList);
  v.field("dummyObstacles", dummyObstacles);
  v.field("lineRenderer", lineRenderer);
  v.field("dummy", dummy);
  v.op("CopyAllObstacles", [this] { copyAllObstacles(); });
}

void PredictionManager::wake() {
  Singleton::wake();
  if (object()->isDestroying()) return;  // a duplicate
  // Set only past the duplicate check, so that the onDestroy of a duplicate leaves the stepping
  // and scenes of the real manager alone.
  woke_ = true;
  dotsGap = gapFor(maxIterations, numberOfDots);
  if (const engine::SceneObject* dot = pathDotPrefab.get()) {
    // Under the manager, so that the dots leave with the level.
    for (int i = 0; i < numberOfDots; ++i)
      dotsList.emplace_back(engine::instantiate(*engine::Runtime::of(*this), *dot, dot->position(),
                                                dot->rotation(), object()));
  }
  engine::Runtime& rt = *engine::Runtime::of(*this);
  // With automatic stepping on, the prediction scene could not be run ahead on its own; from here
  // physicsTick has to move the ordinary world.
  rt.system<engine::PhysicsSystem>().setAutoSimulation(false);
  currentScene = object()->scene();
  engine::PhysicsWorld& current = engine::worldOf(*currentScene);
  currentPhysicsScene = current.handle();
  predictionScene = &rt.createScene("Prediction");
  engine::PhysicsWorld& prediction = engine::worldOf(*predictionScene);
  // Copied once, so a later change of the level's gravity does not reach the predictions.
  prediction.setGravity(current.gravity());
  predictionPhysicsScene = prediction.handle();
  if (!lineRenderer) lineRenderer = getComponent<engine::LineRenderer>();
}

// Uses the same step length as predict, so that a real ball and its prediction are integrated
// alike.
void PredictionManager::physicsTick() {
  if (currentPhysicsScene) currentPhysicsScene.step(engine::Runtime::kFixedDeltaTime);
}

// Looks at direct children that carry a collider themselves. Copies are added to those already
// held, so rebuilding them needs killAllObstacles first.
void PredictionManager::copyAllObstacles() {
  if (!obstacles || !predictionScene || !predictionPhysicsScene) return;
  const std::vector<engine::SceneObject*> children = obstacles->children();
  for (engine::SceneObject* child : children) {
    if (!child->getComponent<engine::Collider>()) continue;
    engine::SceneObject* copy =
        predictionScene->instantiate(*child, child->position(), child->rotation());
    // The copy has no scaled parent above it, so it needs the full world scale: a child of scale 1
    // under a parent of scale 2 gets 2.
    copy->setLocalScale(child->lossyScale());
    makeInert(*copy);
    dummyObstacles.emplace_back(copy);
  }
}

void PredictionManager::killAllObstacles() {
  for (auto& o : dummyObstacles)
    if (o) engine::destroy(o.get());
  dummyObstacles.clear();
}

// Runs the whole flight before it returns, while the ordinary world stands still. The impulse is
// given once, ahead of the first step.
void PredictionManager::predict(const engine::SceneObject& subject,
                                const engine::Vec3& currentPosition, const engine::Vec3& force) {
  if (!currentPhysicsScene || !predictionPhysicsScene || !predictionScene) return;
  if (!dummy || dummy->isDestroying()) {
    dummy = predictionScene->instantiate(subject, currentPosition, subject.rotation());
    makeInert(*dummy);
  }
  engine::SceneObject* d = dummy.get();
  d->setPosition(currentPosition);
  launch(*d, force);
  const int count = std::max(0, maxIterations);
  if (engine::LineRenderer* line = lineRenderer.get()) {
    line->setPositionCount(0);
    line->setPositionCount(count);
    // Point 0 of the line is the fire point of a Shooter in the level, or the launch position if
    // there is none; simulated points start at index 1.
    engine::Vec3 muzzle = currentPosition;
    if (auto* shooter = currentScene->findObjectOfType<Shooter>(); shooter && shooter->firePoint)
      muzzle = shooter->firePoint->position();
    if (count > 0) line->setPosition(0, muzzle);
  }
  // Point 0 needs no step, so 100 iterations make 99 steps.
  for (int i = 1; i < count; ++i) {
    predictionPhysicsScene.step(engine::Runtime::kFixedDeltaTime);
    const engine::Vec3 at = d->position();
    if (lineRenderer) lineRenderer->setPosition(i, at);
    if (dotsGap != 0 && i % dotsGap == 0) {
      const size_t index = size_t(i / dotsGap);
      // The rounded-down gap can yield more indices than dots: 100 iterations with 30 dots give a
      // gap of 3 and indices up to 33, and those from 30 on are dropped.
      if (index < dotsList.size() && dotsList[index]) dotsList[index]->setPosition(at);
    }
  }
  // Out of the world at once, so that a second prediction in this tick flies alone.
  d->setActive(false);
  engine::destroy(d);
  // Forgetting the copy makes the next prediction start from a fresh one, with no velocity left
  // from this flight.
  dummy.reset();
}

void PredictionManager::onDestroy() {
  if (!woke_) return;
  killAllObstacles();
  if (dummy) engine::destroy(dummy.get());
  if (engine::Runtime* rt = engine::Runtime::of(*this)) {
    const auto scenes = rt->scenes();
    // The runtime may have unloaded the scene already; the pointer is looked up in the live list
    // before it is dereferenced.
    if (predictionScene && std::find(scenes.begin(), scenes.end(), predictionScene) != scenes.end())
      rt->unloadScene(*predictionScene);
  }
  predictionScene = nullptr;
  // Passes itself as the exception, since it may still be found while it is being destroyed.
  releaseStepping(this);
}

// ---------------------------------------------------------------------------------------------
// Myscript

void Myscript::start() {
  // Does nothing unless the manager's wake has already made the prediction scene.
  PredictionManager::instance()->copyAllObstacles();
}

// ---------------------------------------------------------------------------------------------
// Shooter

void Shooter::fields(engine::FieldVisitor& v) {
  v.field("firePoint", firePoint);
  v.field("ballPrefab", ballPrefab);
  v.field("power", power);
  v.field("rotationSpeed", rotationSpeed);
  v.field("maxAngle", maxAngle);
  v.field("minAngle", minAngle);
}

// Stores the pose that tick compares against, then shows a first path without waiting for input.
// Obstacles affect that path only if they were copied before.
void Shooter::start() {
  currentPosition = object()->position();
  currentRotation = object()->rotation();
  predict();
}

engine::Vec3 Shooter::calculateForce() const {
  return object()->forward() * power;
}

// Starts at the fire point but takes its direction from the shooter's own forward, exactly as
// shoot does.
void Shooter::predict() {
  if (!ballPrefab || !firePoint) return;
  PredictionManager::instance()->predict(*ballPrefab.get(), firePoint->position(),
                                         calculateForce());
}

engine::SceneObject* Shooter::shoot() {
  if (!ballPrefab || !firePoint) return nullptr;
  engine::SceneObject* ball = engine::instantiate(*engine::Runtime::of(*this), ballPrefab,
                                                  firePoint->position(), engine::kIdentity);
  if (!ball) return nullptr;
  launch(*ball, calculateForce());
  SoundCues::Play("Launch");
  ++shotsFired_;
  return ball;
}

// Maps the angle to signed degrees, so that 350 reads as -10 and can be compared with limits on
// both sides of 0.
float Shooter::pitch() const {
  const float x = object()->localEulerAngles().x;
  return x > 180 ? x - 360 : x;
}

void Shooter::tick() {
  // The frame "Fire1" lets go still counts as held: on a phone the finger that lifts off the
  // on-screen fire control releases both at once, and that release is the shot.
  if (!engine::Input::getButton("Fire1") && !engine::Input::getButtonUp("Fire1")) return;
  const float v = engine::Input::getAxis("Vertical");
  const float turn = rotationSpeed * v * engine::Runtime::of(*this)->deltaTime();
  // Tests the pitch before turning: with x = 350 and a turn of 0.6, p is 349.4, then -10.6. A turn
  // that would reach or pass a limit is dropped whole, so the pitch stops just short of it.
  float p = object()->localEulerAngles().x - turn;
  if (p > 180) p -= 360;
  if (minAngle < p && p < maxAngle) object()->rotate(engine::kRight, -turn, engine::Space::Self);
  if (!sameRotation(object()->rotation(), currentRotation)) predict();
  if (!samePosition(object()->position(), currentPosition)) predict();
  // Updated after the comparisons, and only in held frames: a move made while the control is up is
  // noticed in the next held one.
  currentRotation = object()->rotation();
  currentPosition = object()->position();
  if (engine::Input::getKeyUp(engine::Key::Space)) shoot();
}

// ---------------------------------------------------------------------------------------------
// MyParabola

void MyParabola::fields(engine::FieldVisitor& v) {
  v.field("power", power);
  v.field("maxIterations", maxIterations);
  v.field("firePoint", firePoint);
  v.field("dummyTemplate", dummyTemplate);
  v.field("dummy", dummy);
  v.field("lineRenderer", lineRenderer);
  v.field("startFollowingDummy", startFollowingDummy);
}

void MyParabola::wake() {
  instance = this;
  woke_ = true;
  engine::Runtime::of(*this)->system<engine::PhysicsSystem>().setAutoSimulation(false);
}

void MyParabola::start() {
  currentPosition = object()->position();
  currentRotation = object()->rotation();
  if (dummyTemplate && firePoint)
    PredictParabola(*dummyTemplate.get(), firePoint->position(), CalculateForce());
}

engine::Vec3 MyParabola::CalculateForce() const {
  return object()->forward() * power;
}

// Only starts the flight; the path itself is gathered by tick as the ordinary world is stepped. An
// existing dummy is put back at the start rather than a second one made.
void MyParabola::PredictParabola(const engine::SceneObject& subject, const engine::Vec3& position,
                                 const engine::Vec3& force) {
  if (!dummy || dummy->isDestroying())
    dummy = engine::instantiate(*engine::Runtime::of(*this), subject, position, engine::kIdentity);
  if (!dummy) return;
  dummy->setPositionAndRotation(position, engine::kIdentity);
  startFollowingDummy = true;
  launch(*dummy, force);
}

void MyParabola::tick() {
  // Recorded ahead of CheckChange, so that a turn in this tick clears the old flight's last point
  // together with the rest.
  if (startFollowingDummy && dummy) dummyPath.push_back(dummy->position());
  CheckChange();
}

void MyParabola::CheckChange() {
  if (!sameRotation(object()->rotation(), currentRotation)) {
    // The old path goes before the relaunch, or the line would join two flights. Recording resumes
    // in PredictParabola and stays off if the template or fire point is missing.
    startFollowingDummy = false;
    dummyPath.clear();
    if (dummyTemplate && firePoint)
      PredictParabola(*dummyTemplate.get(), firePoint->position(), CalculateForce());
  }
  currentRotation = object()->rotation();
}

// Ends recording even without a line to draw. The path is kept until the next turn, so calling
// this again draws the same line.
void MyParabola::SetLineRenderer() {
  startFollowingDummy = false;
  if (!lineRenderer) return;
  lineRenderer->setPositionCount(0);
  lineRenderer->setPositions(dummyPath);
}

void MyParabola::physicsTick() {
  // With its stepping switched off the ordinary world would stand still where no prediction
  // manager steps it: the one live predictor does.
  if (instance.get() != this || PredictionManager::isInstanceAlive()) return;
  engine::worldOf(*object()->scene()).step(engine::Runtime::kFixedDeltaTime);
}

void MyParabola::onDestroy() {
  if (!woke_) return;
  // A MyParabola that woke later may hold the instance by now, and it must keep it.
  if (instance.get() == this) instance.reset();
  if (dummy) engine::destroy(dummy.get());
  releaseStepping(this);
}

// The first contact ends the recorded path. Later bounces hand over the same points, since nothing
// has been added in between.
void DummyCollision::contactBegins(const engine::Collision&) {
  if (MyParabola* p = MyParabola::instance.get()) {
    p->startFollowingDummy = false;
    p->SetLineRenderer();
  }
}

}  // namespace game
