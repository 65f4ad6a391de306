// Seeing a shot before it is fired.
//
// - PredictionManager flies a copy of the projectile through a hidden scene "Prediction" with a
//   physics world of its own that holds copies of the level's obstacles (made by Myscript at
//   start), all steps of one prediction inside one call, and shows the path as a line and dots.
//   It steps the ordinary world in its physics tick itself.
// - Shooter is the cannon: while "Fire1" is held the "Vertical" axis pitches it between two
//   exclusive limits, each change of its aim asks for a prediction, and a release of Space (the
//   key, or the on-screen fire control that holds it) fires the real projectile.
// - MyParabola flies a dummy through the ordinary world and draws the path it took from launch
//   to its first contact (DummyCollision reports that contact).
//
// A component that steps the ordinary world itself switches the engine's automatic stepping off
// while it exists; once the last one is gone (its level unloaded) automatic stepping is back on,
// so a roll level played afterwards moves its bottle.
#pragma once
#include <vector>

#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/scene/scene.h"
#include "game/core/singleton.h"

namespace game {

class PredictionManager : public Singleton<PredictionManager> {
  ENGINE_COMPONENT(PredictionManager)
 public:
  engine::Ref<engine::SceneObject> obstacles;  // direct children with a collider are copied
  int maxIterations = 100;                     // line positions per prediction
  engine::Scene* currentScene = nullptr;
  engine::Scene* predictionScene = nullptr;
  engine::PhysicsWorldHandle currentPhysicsScene;
  engine::PhysicsWorldHandle predictionPhysicsScene;
  engine::TemplateRef pathDotPrefab;
  int numberOfDots = 0;
  int dotsGap = 0;
  std::vector<engine::Ref<engine::SceneObject>> dotsList;
  std::vector<engine::Ref<engine::SceneObject>> dummyObstacles;
  engine::Ref<engine::LineRenderer> lineRenderer;
  engine::Ref<engine::SceneObject> dummy;

  // Physics steps between two dots: maxIterations / numberOfDots, 0 without dots.
  static int gapFor(int maxIterations, int numberOfDots);

  // Flies a copy of `subject` (a template with a rigid body) from `currentPosition` after the
  // impulse `force`, all in this call; draws the line and places the dots.
  void predict(const engine::SceneObject& subject, const engine::Vec3& currentPosition,
               const engine::Vec3& force);
  void copyAllObstacles();
  void killAllObstacles();

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void physicsTick() override;
  void onDestroy() override;
  // True once it switched the automatic stepping off (a duplicate never does).
  bool stepsTheWorld() const { return woke_; }

 private:
  bool woke_ = false;
};

// Copies the obstacles into the prediction world when the level starts.
class Myscript : public engine::Component {
  ENGINE_COMPONENT(Myscript)
 public:
  void start() override;
};

class Shooter : public engine::Component {
  ENGINE_COMPONENT(Shooter)
 public:
  engine::Ref<engine::SceneObject> firePoint;
  engine::TemplateRef ballPrefab;  // must carry a rigid body
  float power = 10;                // impulse along the cannon's forward
  float rotationSpeed = 30;        // degrees per second at full deflection
  float maxAngle = 10;             // exclusive pitch limits, degrees (signed local x)
  float minAngle = -75;
  engine::Vec3 currentPosition{0, 0, 0};
  engine::Quat currentRotation{1, 0, 0, 0};

  engine::Vec3 calculateForce() const;
  void predict();
  // Fires a real projectile; returns it (null without a template).
  engine::SceneObject* shoot();
  // The cannon's pitch in degrees, from -180 to 180 (a local x of 350 reads -10).
  float pitch() const;
  int shotsFired() const { return shotsFired_; }

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;

 private:
  int shotsFired_ = 0;
};

class MyParabola : public engine::Component {
  ENGINE_COMPONENT(MyParabola)
 public:
  float power = 10;
  int maxIterations = 0;  // kept for content; nothing reads it
  engine::Ref<engine::SceneObject> firePoint;
  engine::TemplateRef dummyTemplate;  // rigid body, collider and DummyCollision
  engine::Ref<engine::SceneObject> dummy;
  engine::Ref<engine::LineRenderer> lineRenderer;
  std::vector<engine::Vec3> dummyPath;
  bool startFollowingDummy = false;
  engine::Vec3 currentPosition{0, 0, 0};
  engine::Quat currentRotation{1, 0, 0, 0};
  static inline engine::Ref<MyParabola> instance;

  void PredictParabola(const engine::SceneObject& subject, const engine::Vec3& position,
                       const engine::Vec3& force);
  engine::Vec3 CalculateForce() const;
  void SetLineRenderer();
  void CheckChange();

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;
  void physicsTick() override;
  void onDestroy() override;
  bool stepsTheWorld() const { return woke_; }

 private:
  bool woke_ = false;
};

// On MyParabola's dummy: its first solid contact ends the recording and shows the line.
class DummyCollision : public engine::Component {
  ENGINE_COMPONENT(DummyCollision)
 public:
  void contactBegins(const engine::Collision&) override;
};

// Whether `a` and `b` count as the same aim (unit quaternions' dot above 0.999999).
bool sameRotation(const engine::Quat& a, const engine::Quat& b);
// Whether `a` and `b` count as the same place (squared distance below 1e-10).
bool samePosition(const engine::Vec3& a, const engine::Vec3& b);

}  // namespace game
