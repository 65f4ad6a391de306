// Jitters the main camera for shaketime seconds (game time) as a random walk in world x-y of at
// most shakeMagnitude per step, then puts it back where the shake began.
#pragma once
#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace engine {
class Camera;
}

namespace game {

class CameraShake : public engine::Component {
  ENGINE_COMPONENT(CameraShake)
 public:
  static inline engine::Ref<CameraShake> instance;

  float shakeMagnitude = 0.2f;
  float shaketime = 0.1f;                  // seconds of game time
  engine::Ref<engine::Camera> mainCamera;  // the camera carrying CamFollow, set at start; unread
  bool playParticles = false;              // unread
  bool doNotShakeCamera = false;           // unread

  static constexpr float kStepInterval = 0.005f;

  void ShakeIt();
  // A shake of `magnitude` (largest step) for `seconds` of game time: ShakeIt with those values.
  void ShakeBy(float magnitude, float seconds);
  void StartCameraShaking();  // one jitter step
  void StopCameraShaking();   // cancels the steps, camera back to the saved position

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;

 private:
  engine::Vec3 cameraInitialPosition{0, 0, 0};
};

}  // namespace game
