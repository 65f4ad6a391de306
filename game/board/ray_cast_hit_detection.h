// What lies under a held unit. Every tick while the Drag on this object is pressed, a sphere of
// radius 1 is cast down from here: an equal unit (merge, hitColor), a unit of other power
// (dangerColor), a tile (hitColor), the roll spot (the unit becomes its bottle at once) or
// nothing. The one "Rectangle" highlight shows under the target; the verdict is left in
// Drag::avoidDragToStart, mergePlayers and objectHit for the release.
#pragma once
#include <string>

#include "engine/physics/physics.h"
#include "engine/platform/math.h"
#include "engine/scene/scene.h"

namespace game {

class Drag;
class GameManager;
class PlayerReferences;

class RayCastHitDetection : public engine::Component {
  ENGINE_COMPONENT(RayCastHitDetection)
 public:
  std::string tagToDetect = "Tile";
  std::string objectTagToDetect = "Tank";
  bool isHit = false;
  bool mergePlayers = false;
  bool isHeighestPowerTank = false;  // the top kind never takes another unit as a target
  engine::RaycastHit hit;            // the last cast's result
  engine::Ref<engine::SceneObject> objectHit;
  engine::Vec3 startPosition{0, 0, 0};  // local position at start

  static constexpr float kCastRadius = 1.0f;
  static constexpr float kReturnDelay = 5.0f;   // seconds of real time
  static constexpr float kRebuildDelay = 1.0f;  // seconds of real time
  static constexpr int kFailAfterChances = 5;

  void EnableHit(const engine::RaycastHit& hitHere, const engine::Color& colorToSet,
                 bool dragValueToSet);
  void DisableHit();
  // Every mesh renderer on an active object in the tree: on/off, and its own material's colour.
  static void SetRectangle(engine::SceneObject* objectHere, bool valueToSet,
                           const engine::Color& colorToSet);
  void SetPosition();  // local position := startPosition
  // 5 s (real time) after a roll start: camera back, label shown, one chance counted, and the
  // fail when the fifth chance went while a jar still stands. Uses only what the roll start
  // recorded (the label) and the managers.
  // After the count, while play goes on: the gameplay panel is shown again, or the level fails
  // when the board has no unit left and the balance cannot buy one.
  static void ReturnFromRoll(engine::Loop& loop, engine::Ref<engine::SceneObject> rollLabel);
  // Whether a unit stands on the board or the stored balance buys one.
  static bool canRollAgain(engine::Loop& loop, const GameManager& gm);

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;

 private:
  void RollStart(engine::SceneObject* rollSpot);
  engine::SceneObject* highlight();  // the "Rectangle" object; its absence is logged once
  Drag* ownDrag();                   // the Drag on this object, or null

  // The unit an object belongs to (its nearest PlayerReferences), remembered for the object
  // last asked about while the unit is still that object's ancestor.
  struct UnitOf {
    engine::Ref<engine::SceneObject> from;
    engine::Ref<PlayerReferences> unit;
  };
  static PlayerReferences* unitOf(engine::SceneObject* o, UnitOf& seen);

  engine::Transient<engine::Ref<Drag>> drag_;
  engine::Transient<engine::Ref<engine::SceneObject>> highlight_;
  engine::Transient<UnitOf> self_;   // this unit
  engine::Transient<UnitOf> other_;  // the unit under it
  bool reportedNoHighlight = false;
  bool reportedNoBottle = false;
};

}  // namespace game
