// The shared state and tuning of one attempt at a level, and the two timed sequences of a run's
// end: a short slow motion and the level-complete sequence that sends coins to the counter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/math.h"
#include "engine/runtime/sequence.h"
#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

namespace game {

class UIRefs;

class GameManager : public engine::Component {
  ENGINE_COMPONENT(GameManager)
 public:
  enum class GameState : int32_t { playing = 0, win = 1, fail = 2 };

  int32_t noOfChances = 5;  // chance marker index to paint next; the scene starts it at 0
  int32_t totalNoOfChances = 5;
  GameState gameState = GameState::playing;
  static inline engine::Ref<GameManager> instance;
  engine::Color normalColor;                         // placement highlight when hidden
  engine::Color dangerColor;                         // over a unit of another power
  engine::Color hitColor;                            // over a valid target
  std::vector<engine::TemplateRef> allTanksPrefabs;  // unit templates, searched by playerId
  int32_t coinsToUnlock = 300;                       // price of one new unit
  int32_t levelFailBonus = 300;                      // coins per unit of power on a failed run
  int32_t levelWinBonus = 500;                       // coins per unit of power on a won run
  float demageArea = 2.5f;
  std::string playerTag = "Tank";
  std::string enemyTag = "Enemy";
  bool gamePlaying = false;  // true while play runs
  static inline std::string LevelPlayerPrefFake = "FakeLevel";
  engine::Ref<engine::SceneObject> controls;  // roll-run controls, switched on with a bottle
  // The board's buy and upgrade rows: away while the controls show, so the run is seen whole.
  engine::Ref<engine::SceneObject> boardPanel;
  float bottleRollSpeed = 8;
  float bottleRotationSpeed = 100;
  float bottleLeftMax = -10;
  float bottleRightMax = 10;
  engine::Ref<engine::SceneObject> dummyFollower;
  std::vector<engine::Ref<engine::SceneObject>> bottles;
  std::vector<engine::Ref<engine::SceneObject>> allSpots;  // extra board spots, in order

  // Start panel's control: hides levelStartPanel, shows the gameplay panel, raises gamePlaying.
  void PlayGame();
  // A unit became a bottle: raises avoidSave on every active tile, switches controls on.
  void LoadAllMoveableBottles(engine::SceneObject* bottle);
  // A roll came back (the camera returns to the board): the controls go once no roll is out.
  void RollReturned();
  // True while a roll's camera is away from the board (its five seconds are not over).
  bool rollOut() const { return *rollsOut_ > 0; }
  // The level ended: the controls go, whatever still rolls.
  void HideControls();
  // Every active unit: its first box collider (own or below) made solid, its object deactivated.
  void DestroyAll();
  // Credits 1000 through the wallet (multiplied by the coin level).
  void AddCoins();
  // Time scale 0.3 for 0.25 s of game time, then 1. The caller starts it on a host of its choice.
  engine::Sequence AddSlowMo();
  // Starts the level-complete sequence for `bottle`, hosted by this game manager.
  void CallTransferCoins(engine::SceneObject* bottle);

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;

 private:
  // Level-complete flow after 2 s, slow motion, and after 1.2 s one coin flight per active sphere
  // collider in the bottle's tree (each then no longer drawn).
  engine::Sequence TransferCoinsToUI(engine::Ref<engine::SceneObject> bottle);

  engine::Ref<UIRefs> uiRefs;
  bool calledOnce = false;
  engine::Transient<int> rollsOut_;  // bottles made whose roll has not come back yet
};

}  // namespace game
