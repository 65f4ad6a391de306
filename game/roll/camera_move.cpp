#include "game/roll/camera_move.h"

#include "engine/render/render.h"
#include "engine/tween/tween.h"

namespace game {

void CameraMove::fields(engine::FieldVisitor& v) {
  v.field("initialCamPos", initialCamPos);
  v.field("finalCamPos", finalCamPos);
  v.field("cams", cams);
  v.field("initialFieldOfView", initialFieldOfView);
  v.field("finalFieldOfView", finalFieldOfView);
  v.field("winnerOffset", winnerOffset);
  v.op("MoveCameraToFinalPos", [this] { MoveCameraToFinalPos(); });
  v.op("MoveCameraToInitialPos", [this] { MoveCameraToInitialPos(); });
}

void CameraMove::start() {
  cams.clear();
  for (engine::SceneObject* o : engine::findAllWithTag(*engine::Runtime::of(*this), "MainCamera"))
    cams.emplace_back(o);
}

// The end point is read now: a marker moved later does not bend a running tween.
void CameraMove::MoveCameraToFinalPos() {
  if (!finalCamPos) return;
  engine::tween::moveTo(object(), finalCamPos->position(), kToFinalSeconds);
  tweenFieldOfView(finalFieldOfView, kToFinalSeconds);
}

void CameraMove::MoveCameraToInitialPos() {
  if (!initialCamPos) return;
  engine::tween::moveTo(object(), initialCamPos->position(), kToInitialSeconds);
  tweenFieldOfView(initialFieldOfView, kToInitialSeconds);
}

void CameraMove::MoveCameraToWinner(engine::SceneObject* winner) {
  if (!winner) return;
  engine::tween::killTweensOf(object());
  if (auto* cam = getComponent<engine::Camera>()) engine::tween::killTweensOf(cam);
  engine::tween::moveTo(object(), winner->position() + winnerOffset, kToWinnerSeconds).realTime();
}

// The lens settles a little before the camera does: a camera that has landed on the board
// looks through the board's lens, exactly.
bool CameraMove::restingOnRun() const {
  return finalCamPos && glm::distance(position(), finalCamPos->position()) < 1e-3f;
}

void CameraMove::tweenFieldOfView(float degrees, float seconds) {
  if (degrees <= 0) return;
  if (auto* cam = getComponent<engine::Camera>())
    engine::tween::fieldOfViewTo(cam, degrees, seconds * kLensShare);
}

}  // namespace game
