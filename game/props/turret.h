// Keeps a turret model aimed at a target: the yaw part turns about its local z (built to point
// up) towards the target's heading, every pitch part (barrel) takes the same tilt towards the
// target's elevation; both by damped smoothing with a speed cap, the shorter way round.
//
// Model chain: turret object -> pivot (one child) -> yaw (one child) -> barrels (its children).
// A list always exists here, so only a missing target or yaw part stops the tick.
#pragma once
#include <vector>

#include "engine/scene/scene.h"

namespace game {

class Turret : public engine::Component {
  ENGINE_COMPONENT(Turret)
 public:
  engine::Ref<engine::SceneObject> target;
  engine::Ref<engine::SceneObject> pivot;  // base of the chain; not moved
  engine::Ref<engine::SceneObject> yaw;
  std::vector<engine::Ref<engine::SceneObject>> pitch;
  bool enablePitch = true;
  bool enableYaw = true;
  float yawSpeed = 10;     // speed cap, degrees per second
  float pitchSpeed = 10;   // speed cap, degrees per second
  float dampSpeed = 0.1f;  // smooth time of both, seconds

  // Fills pivot, yaw and pitch from the model chain (what an editor does on attaching it).
  void FillFromChain();

  void fields(engine::FieldVisitor& v) override;
  void tick() override;

 private:
  float yawVelocity = 0;    // degrees per second
  float pitchVelocity = 0;  // degrees per second
};

// Aims the Turret on its object at the rolling bottle nearest to it. Bottles are made at the
// roll, so no scene can name one as a target; with none out the turret turns to restTarget, or,
// without one, holds its last aim.
class BottleSight : public engine::Component {
  ENGINE_COMPONENT(BottleSight)
 public:
  engine::Ref<engine::SceneObject> restTarget;

  void fields(engine::FieldVisitor& v) override;
  void tick() override;
};

// DeltaAngle of the turret: (b - a) wrapped into (-180, 180], with exactly 180 kept positive.
float turretDeltaAngle(float a, float b);

}  // namespace game
