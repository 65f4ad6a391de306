// Starts a battle level and decides how it ends. ResetTarget (bound to the battle control)
// records the two sides: every active "Tank" object (the player's) and every active "Enemy"
// object. From then on each tick checks both sides; a side none of whose recorded objects still
// exists (destroyed, not merely hidden) loses its flag ("FlagDown"), and after a pause of game
// time the level is lost (player side, 2 s) or won (enemy side: confetti after 1 s, then the
// level-complete sequence 2 s later).
//
// Missing scene pieces only skip their part: with no object carrying the tag the camera keeps
// its target; without a flag (or its animation player) no flag falls, the outcome still follows.
#pragma once
#include <string>
#include <vector>

#include "engine/runtime/sequence.h"
#include "engine/scene/scene.h"

namespace game {

class UIRefs;

class LevelEventsManager : public engine::Component {
  ENGINE_COMPONENT(LevelEventsManager)
 public:
  static inline engine::Ref<LevelEventsManager> instance;
  std::vector<engine::Ref<engine::SceneObject>> allPlayers;
  std::vector<engine::Ref<engine::SceneObject>> allEnemies;
  bool gameOver = false;
  bool gameStarted = false;
  // The player's side has nothing left to fire (a level with a fixed number of shots): it
  // counts as wiped out.
  bool playerSpent = false;
  engine::Ref<UIRefs> uiRefs;

  // Starts the battle; the camera follows the object tagged `tagToDetect`.
  void ResetTarget(const std::string& tagToDetect);
  // One check of one side (true: the player's) and its outcome. The tag has no effect.
  engine::Sequence CheckWin(std::string enemytag, bool isEnemyBullet);
  // Recorded entries that are gone.
  static size_t destroyedCount(const std::vector<engine::Ref<engine::SceneObject>>& side);

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;
  void tick() override;
};

}  // namespace game
