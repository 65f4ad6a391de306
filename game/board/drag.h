// Moving a unit with one finger. Sits on the unit's pointer-sensitive child next to
// RayCastHitDetection: a press lifts the unit, every drag frame puts it on the horizontal plane
// at increaseAbleOffset.y under the pointer plus increaseAbleOffset (within ±poistionLimits on x
// and z), and the release puts it on the detected target (merging with an equal unit) or sends
// it back to where it was picked up. Nothing happens while play is not running.
#pragma once
#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace engine {
class Camera;
}

namespace game {

class Drag : public engine::Component {
  ENGINE_COMPONENT(Drag)
 public:
  engine::Vec3 increaseAbleOffset{0, 0, 0};  // lift and shift of a held unit
  engine::Vec3 startPosition{0, 0, 0};       // where a failed release returns the unit
  float dragBackTime = 1;                    // fraction of the way a release moves, 0..1
  engine::Vec3 temp{0, 0, 0};                // the offset of the current drag
  bool avoidDragToStart = false;             // set by the detection: put on the target
  bool isPressed = false;
  bool gameOver = false;                          // recomputed every tick from gamePlaying
  engine::Vec3 poistionLimits{0, 0, 0};           // half-widths around the origin (x, z)
  engine::Ref<engine::SceneObject> objectToDrag;  // the unit's root

  void SetInitialPosition();  // temp := increaseAbleOffset
  // Merges the held unit with the unit under it into the next kind, on that unit's tile. False
  // (nothing made or destroyed) when there is no unit under it or no template of the next kind.
  bool MergePlayers();

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;
  void pointerPressed() override;
  void pointerDragged() override;
  void pointerReleased() override;

 private:
  // The main camera of the current press (looked up at the press, and again only if it stops
  // being an active "MainCamera"), so that a drag frame does not search the scene.
  engine::Camera* dragCamera();
  engine::Transient<engine::Ref<engine::Camera>> pressCamera;
};

}  // namespace game
