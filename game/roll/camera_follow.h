// Chase cameras.
//  CamFollow: copies its target's position and rotation with smoothing (followTarget), or stays
//    at the fixed offset (10, 8, 2) from it while looking at it. Picks the "Cam1" object 0.5 s
//    (game time) after start unless avoidTarget.
//  CameraFollow: keeps initalOffset from targetObject, with smoothing; rotation left alone.
#pragma once
#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace game {

class CamFollow : public engine::Component {
  ENGINE_COMPONENT(CamFollow)
 public:
  engine::Ref<engine::SceneObject> target;
  engine::Vec3 positionOffset{0, 0, 0};  // unread
  engine::Vec3 targetRotation{0, 0, 0};  // unread
  float lookSpeed = 0;                   // position smoothing rate, per second
  float turnSpeed = 0;                   // rotation smoothing rate in copy mode, per second
  bool avoidTarget = false;
  bool followTarget = false;       // true: copy mode; false: offset mode
  bool updatedTransition = false;  // unread

  static constexpr float kSetTargetDelay = 0.5f;
  static inline const engine::Vec3 kOffset{10, 8, 2};

  void SetTarget();  // target := the active object tagged "Cam1" (none: stays empty)

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;

 private:
  void ResetTarget();  // one chase step
  engine::Vec3 cameraPosition{0, 0, 0};
  engine::Vec3 camTempPos{0, 0, 0};  // unread
};

class CameraFollow : public engine::Component {
  ENGINE_COMPONENT(CameraFollow)
 public:
  float smoothness = 0;  // position smoothing rate, per second
  engine::Ref<engine::SceneObject> targetObject;
  engine::Vec3 initalOffset{0, 0, 0};

  void fields(engine::FieldVisitor& v) override;
  void tick() override;

 private:
  engine::Vec3 cameraPosition{0, 0, 0};
  bool offsetSet = false;  // unread
};

}  // namespace game
