// A unit of the merge board: its kind, its power, the tile it belongs to, the world-space text
// that shows its power, and the bottle template it turns into on the roll spot.
//
// Unit templates (content/templates/units/unitN.json) carry this on their root, a collider
// tagged "Tank" that tiles react to, and a child with the pointer-sensitive collider, Drag and
// RayCastHitDetection. Components on a child reach the unit with getComponentInParent.
#pragma once
#include <cstdint>
#include <string>

#include "engine/scene/scene.h"

namespace engine {
class Text;
}

namespace game {

class PlayerReferences : public engine::Component {
  ENGINE_COMPONENT(PlayerReferences)
 public:
  int32_t playerId = 0;   // the kind: stored per tile, looked up in allTanksPrefabs
  float playerPower = 0;  // merges need exactly equal powers
  engine::Ref<engine::SceneObject> currentTile;
  engine::Ref<engine::Text> powerUI;  // shows playerPower every tick
  engine::TemplateRef rollableBotle;  // the bottle made on the roll spot

  // Copies rollableBotle 0.5 above the unit (the template's own rotation), hands it to
  // GameManager::LoadAllMoveableBottles, then destroys this unit. Returns the bottle (null
  // when the template is missing: logged, and the unit is kept so that it is not lost).
  engine::SceneObject* InstantiateBottle();

  void fields(engine::FieldVisitor& v) override;
  void tick() override;

 private:
  // The label of the power last printed: printing it anew every frame for every unit showed in
  // the board's frame.
  struct Printed {
    float power = 0;
    std::string text;
    bool set = false;
  };
  engine::Transient<Printed> printed_;
};

// The template of GameManager::allTanksPrefabs whose PlayerReferences has this playerId, or null
// (also without a game manager).
const engine::TemplateRef* unitTemplateOfKind(int32_t playerId);

// playerPower as the device's general number format writes it: 8 -> "8", 2.5 -> "2.5".
std::string formatPower(float power);

}  // namespace game
