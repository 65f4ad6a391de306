// Aiming with the finger: while the pointer is held, its screen position sets the apex height
// (py / 50 in [1, maxY]) and the reach (px / 35 in [10, maxZ]) of a three-marker path; the
// readouts show "Angle N" and "Power N%" (how close the landing marker is to the "EnemyPlace"
// spot); the CamFollow target is pushed back as the reach grows; the dots are rebuilt in the tick
// after the path changed. The release of "Fire1" hides the aim panel and leaves the path behind
// as a tinted trail.
//
// Trails: only the last release's trail stays (visible, tinted colorToAssign); the one before is
// destroyed when a new one is made, so any number of shots holds one trail.
#pragma once
#include <array>

#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace game {

class ParabolaController;
class UIRefs;

class ParabolaJump : public engine::Component {
  ENGINE_COMPONENT(ParabolaJump)
 public:
  bool Animation = false;   // unread
  float speed = 10;         // unread
  bool justRotate = false;  // unread
  float maxY = 10;
  float maxZ = 20;
  float angle = 0;  // degrees, from the last aiming tick
  engine::Quat previousRotation{1, 0, 0, 0};
  engine::Quat currentRotation{1, 0, 0, 0};
  engine::Ref<engine::SceneObject> parabolaPath;
  engine::Ref<ParabolaController> parabolaController;
  std::array<engine::Ref<engine::SceneObject>, 3> allPathChildren;
  std::array<engine::Vec3, 3> previousPosition{};
  std::array<engine::Vec3, 3> currentPosition{};
  engine::Color colorToAssign{1, 1, 1, 1};
  engine::Ref<engine::SceneObject> tempObject;  // trail holder
  engine::Ref<UIRefs> uiRefs;
  engine::Ref<engine::SceneObject> enemyPlace;
  static inline engine::Ref<ParabolaJump> instance;
  engine::Vec3 cameraTargetStartPosition{0, 0, 0};

  void ChangePointsUsingMouse();
  void AdjustCameraForShrinkExpand(float reach);
  bool CheckPositionsChange();
  void DestroyPreviousPath();
  void AfterShoot();
  void GetAllChildren();
  // Height and reach the pointer at `px` (pixels, origin bottom-left) gives on a `screen`-sized
  // drawable. The pointer is read on a 1080 x 1920 screen, each axis scaled on its own, so that
  // every screen reaches the whole range and the same part of it gives the same shot.
  engine::Vec2 heightAndReach(engine::Vec2 px, engine::Vec2 screen) const;
  static constexpr float kAimWidth = 1080, kAimHeight = 1920;

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;

 private:
  // The CamFollow target and where it stood, taken at start or, when the battle sets the target
  // later, the first tick it is there.
  engine::SceneObject* cameraTarget();
  bool cameraStartTaken = false;
};

}  // namespace game
