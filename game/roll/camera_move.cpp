#include "game/roll/camera_move.h"

#include "engine/content/loader.h"
#include "engine/tween/tween.h"

namespace game {

void CameraMove::fields(engine::FieldVisitor& v) {
  v.field("initialCamPos", initialCamPos);
  v.field("finalCamPos", finalCamPos);
  v.field("cams", cams);
  v.op("MoveCameraToFinalPos", [this] { MoveCameraToFinalPos(); });
  v.op("MoveCameraToInitialPos", [this] { MoveCameraToInitialPos(); });
}

void CameraMove::start() {
  cams.clear();
  for (engine::SceneObject* o : engine::findAllWithTag("MainCamera")) cams.emplace_back(o);
}

// The end point is read now: a marker moved later does not bend a running tween.
void CameraMove::MoveCameraToFinalPos() {
  if (!finalCamPos) return;
  engine::tween::moveTo(object(), finalCamPos->position(), kToFinalSeconds);
}

void CameraMove::MoveCameraToInitialPos() {
  if (!initialCamPos) return;
  engine::tween::moveTo(object(), initialCamPos->position(), kToInitialSeconds);
}

}  // namespace game
