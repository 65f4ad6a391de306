// Moves the main camera between the board view and the run view: to finalCamPos over 3 s when
// a unit reaches the roll spot, back to initialCamPos over 1 s five seconds (real time) later.
// Game-time position tweens with the default easing; running tweens are not stopped.
#pragma once
#include <vector>

#include "engine/scene/scene.h"

namespace game {

class CameraMove : public engine::Component {
  ENGINE_COMPONENT(CameraMove)
 public:
  engine::Ref<engine::SceneObject> initialCamPos;      // marker of the board view
  engine::Ref<engine::SceneObject> finalCamPos;        // marker of the run view
  std::vector<engine::Ref<engine::SceneObject>> cams;  // every "MainCamera" found at start

  static constexpr float kToFinalSeconds = 3.0f;
  static constexpr float kToInitialSeconds = 1.0f;

  void MoveCameraToFinalPos();    // does nothing while the marker is unset
  void MoveCameraToInitialPos();  // does nothing while the marker is unset

  void fields(engine::FieldVisitor& v) override;
  void start() override;
};

}  // namespace game
