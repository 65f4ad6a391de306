// Moves the main camera between the board view and the run view: to finalCamPos over 3 s when
// a unit reaches the roll spot, back to initialCamPos over 1 s five seconds (real time) later.
// Game-time position tweens with the default easing; running tweens are not stopped. A field of
// view set for a view is tweened with the move, so the run can be framed closer than the board.
#pragma once
#include <vector>

#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace game {

class CameraMove : public engine::Component {
  ENGINE_COMPONENT(CameraMove)
 public:
  engine::Ref<engine::SceneObject> initialCamPos;      // marker of the board view
  engine::Ref<engine::SceneObject> finalCamPos;        // marker of the run view
  std::vector<engine::Ref<engine::SceneObject>> cams;  // every "MainCamera" found at start
  float initialFieldOfView = 0;  // degrees at the board view; 0 leaves the camera's alone
  float finalFieldOfView = 0;    // degrees at the run view; 0 leaves the camera's alone
  // Where the camera stands from what won when a win comes while the board is shown.
  engine::Vec3 winnerOffset{0, 7, -4};

  static constexpr float kToFinalSeconds = 3.0f;
  static constexpr float kToInitialSeconds = 1.0f;
  static constexpr float kToWinnerSeconds = 1.2f;
  static constexpr float kLensShare = 0.8f;  // of a move's time, for its field of view

  void MoveCameraToFinalPos();    // does nothing while the marker is unset
  void MoveCameraToInitialPos();  // does nothing while the marker is unset
  // Stops the camera's running moves and brings it to winnerOffset from `winner` (its position
  // now) in kToWinnerSeconds of real time (the win's slow motion does not drag it out): a win
  // the player did not watch is shown.
  void MoveCameraToWinner(engine::SceneObject* winner);
  // True while the camera rests on the run-view marker (no move under way).
  bool restingOnRun() const;

  void fields(engine::FieldVisitor& v) override;
  void start() override;

 private:
  void tweenFieldOfView(float degrees, float seconds);
};

}  // namespace game
