// What a battle keeps on screen for the player.
//
// - StrengthBars, on a UI object of the scene: during an army battle (BattleRules) it shows
//   `bars` with both sides' strength, the sum of the powers of the units each side has left, as
//   the widths of two fills (a fraction of the larger side's strength at the start) and as
//   numbers; hidden on every other level and before the fight.
// - The shot counter of a level with a fixed number of shots is ShotBattle's (shotCounterName).
#pragma once
#include <string>

#include "engine/scene/scene.h"

namespace engine {
class RectTransform;
class Text;
}  // namespace engine

namespace game {

class StrengthBars : public engine::Component {
  ENGINE_COMPONENT(StrengthBars)
 public:
  engine::Ref<engine::SceneObject> bars;  // shown during a battle
  engine::Ref<engine::RectTransform> playerFill, enemyFill;
  engine::Ref<engine::Text> playerText, enemyText;
  std::string playerLabel = "YOU ";
  std::string enemyLabel = "ENEMY ";

  // The fraction of its bar each side fills now (0 to 1).
  float playerShare() const { return playerShare_; }
  float enemyShare() const { return enemyShare_; }

  void fields(engine::FieldVisitor& v) override;
  void start() override;
  void tick() override;

 private:
  float full_ = 0;  // the strength a whole bar stands for
  float playerShare_ = 0, enemyShare_ = 0;
};

}  // namespace game
