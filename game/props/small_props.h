// Small level props that scenes attach to objects and UI: a bouncer, a boundary test, a speed
// meter, a per-frame rotator, scene-object switches, a facing prop, a panel switch, and a few
// components that only carry data (or nothing) for the scene.
#pragma once
#include <vector>

#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace engine {
class ParticleSystem;
}

namespace game {

// Gives any rigid body that hits the prop an impulse of the first contact normal x power.
class Bouncer : public engine::Component {
  ENGINE_COMPONENT(Bouncer)
 public:
  float power = 0;  // N·s per unit of normal
  void fields(engine::FieldVisitor& v) override;
  void contactBegins(const engine::Collision& c) override;
};

// Every frame: whether the parent lies strictly inside |x| < limit.x and |z| < limit.z (world).
class BoundaryLimitation : public engine::Component {
  ENGINE_COMPONENT(BoundaryLimitation)
 public:
  engine::Vec3 boundariesLimit{0, 0, 0};  // half-extents on x and z; y ignored
  bool inBoundaries = false;
  void fields(engine::FieldVisitor& v) override;
  void tick() override;
};

// Measures how fast its object moves, one frame behind; stops measuring once startMovement.
class ObjectMover : public engine::Component {
  ENGINE_COMPONENT(ObjectMover)
 public:
  float moveSpeed = 15;  // unread
  engine::Vec3 lastPos{0, 0, 0};
  engine::Vec3 currentPos{0, 0, 0};
  bool startMovement = false;  // set when a flight hands the object over
  float speed = 0;             // units per second of game time
  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;
};

// Adds `speed` (Euler degrees) to the local rotation every frame: the rate follows the frame rate.
class Rotator : public engine::Component {
  ENGINE_COMPONENT(Rotator)
 public:
  engine::Vec3 speed{0, 0, 0};
  void fields(engine::FieldVisitor& v) override;
  void tick() override;
};

// Switches scene objects on and off: on "Fire1" (release, press or hold, as flagged) or when
// scene wiring calls one of its operations.
class SceneObjectManager : public engine::Component {
  ENGINE_COMPONENT(SceneObjectManager)
 public:
  bool onLift = false;
  bool onPressed = false;
  bool onHold = false;
  bool activate = false;                            // the state acting gives objectToEffect
  engine::Ref<engine::SceneObject> objectToEffect;  // unset: this object
  std::vector<engine::Ref<engine::SceneObject>> allObjectsToOnOff;
  static inline engine::Ref<SceneObjectManager> instance;

  // Flips the object's own active flag.
  void SelfActivateDeActivate(engine::SceneObject* object);
  // Switches `object` on and every other entry of allObjectsToOnOff off.
  void OnOffObject(engine::SceneObject* object);
  // Switches off objectToEffect's active tree except the active object tagged `tagToFind`.
  void FindAndActivateDeactivateObject(const std::string& tagToFind);

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;
};

// Keeps its forward axis pointed at endPosition, world up as up.
class AnimatedShoot : public engine::Component {
  ENGINE_COMPONENT(AnimatedShoot)
 public:
  engine::Ref<engine::SceneObject> endPosition;
  void fields(engine::FieldVisitor& v) override;
  void tick() override;
};

// Shows Menu or Panel by the state of the toggle on its own object.
class SwitchPanels : public engine::Component {
  ENGINE_COMPONENT(SwitchPanels)
 public:
  engine::Ref<engine::SceneObject> Menu;
  engine::Ref<engine::SceneObject> Panel;
  void OnToggleClick(bool isActive);
  void fields(engine::FieldVisitor& v) override;
  void wake() override;
};

// A switchable marker: enabled while a battle runs, with no behaviour of its own.
class ProjectionRotation : public engine::Component {
  ENGINE_COMPONENT(ProjectionRotation)
};

// Components that carry data for the scene and do nothing.
class AnimatedShoot1 : public engine::Component {
  ENGINE_COMPONENT(AnimatedShoot1)
};
class RayCastDestination : public engine::Component {
  ENGINE_COMPONENT(RayCastDestination)
};
class Shoot : public engine::Component {
  ENGINE_COMPONENT(Shoot)
};
class ShootAbleHit : public engine::Component {
  ENGINE_COMPONENT(ShootAbleHit)
};
class CommonOnScreenControl : public engine::Component {
  ENGINE_COMPONENT(CommonOnScreenControl)
};
class VariableManager : public engine::Component {
  ENGINE_COMPONENT(VariableManager)
 public:
  bool isAlive = false;  // not shown in the scene
  void fields(engine::FieldVisitor& v) override;

 private:
  bool isDead = false;
};
class UIparticleHandler : public engine::Component {
  ENGINE_COMPONENT(UIparticleHandler)
 public:
  engine::Ref<engine::ParticleSystem> UIParticle;
  void fields(engine::FieldVisitor& v) override;
};

}  // namespace game
