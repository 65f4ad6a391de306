/*
 * Holds the state of one attempt at a level and switches the screen between the board and the roll
 * controls. LoadAllMoveableBottles and RollReturned share the count rollsOut_, which decides when
 * the board panel comes back. start() finds the UIRefs that PlayGame later needs to hide the start
 * panel, so it has to run first. On a win, CallTransferCoins hosts a sequence that runs the
 * level-complete flow and the slow motion side by side, then turns the bottle's spheres into coin
 * flights.
 */
#include "game/core/game_manager.h"

#include "engine/physics/physics.h"
#include "engine/platform/log.h"
#include "engine/render/render.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/board/player_references.h"
#include "game/board/tile_references.h"
#include "game/core/ui_manager.h"
#include "game/core/ui_refs.h"
#include "game/economy/coins_manager.h"
#include "game/fx/fx_manager.h"

namespace game {

void GameManager::fields(engine::FieldVisitor& v) {
  v.field("noOfChances", noOfChances);
  v.field("totalNoOfChances", totalNoOfChances);
  // The names stand in the order of the enum's values 0, 1 and 2; a new state has to be added in
  // both places.
  v.enumField("gameState", gameState, {"playing", "win", "fail"});
  v.field("normalColor", normalColor);
  v.field("dangerColor", dangerColor);
  v.field("hitColor", hitColor);
  v.field("allTanksPrefabs", allTanksPrefabs);
  v.field("coinsToUnlock", coinsToUnlock);
  v.field("levelFailBonus", levelFailBonus);
  v.field("levelWinBonus", levelWinBonus);
  v.field("demageArea", demageArea);
  v.field("playerTag", playerTag);
  v.field("enemyTag", enemyTag);
  v.field("gamePlaying", gamePlaying);
  v.field("controls", controls);
  v.field("boardPanel", boardPanel);
  v.field("bottleRollSpeed", bottleRollSpeed);
  v.field("bottleRotationSpeed", bottleRotationSpeed);
  v.field("bottleLeftMax", bottleLeftMax);
  v.field("bottleRightMax", bottleRightMax);
  v.field("dummyFollower", dummyFollower);
  v.field("bottles", bottles);
  v.field("allSpots", allSpots);
  v.op("PlayGame", [this] { PlayGame(); });
  v.op("AddCoins", [this] { AddCoins(); });
  v.op("DestroyAll", [this] { DestroyAll(); });
}

void GameManager::wake() {
  instance = this;
  // A reload must not inherit the slow motion of the level it replaced.
  engine::Runtime::of(*this)->setTimeScale(1);
}

void GameManager::start() {
  uiRefs = engine::findObjectOfType<UIRefs>(*engine::Runtime::of(*this));
  if (!uiRefs) {
    engine::log::error("GameManager: the scene has no active UIRefs; the unit price is not shown");
    return;
  }
  if (engine::Text* t = uiRefs->coinsToUnlockText.get())
    t->setText(std::to_string(coinsToUnlock) + "$");
  else
    engine::log::error("GameManager: UIRefs.coinsToUnlockText is not set");
}

void GameManager::PlayGame() {
  if (uiRefs && uiRefs->levelStartPanel)
    uiRefs->levelStartPanel->setActive(false);
  else
    engine::log::error("GameManager: PlayGame found no UIRefs.levelStartPanel to hide");
  if (UIManager::instance)
    UIManager::instance->StartGame(true);
  else
    engine::log::error("GameManager: PlayGame found no UIManager");
  // Raised even when a panel or the UIManager was missing above: those cases are logged and play
  // begins anyway.
  gamePlaying = true;
}

void GameManager::LoadAllMoveableBottles(engine::SceneObject* bottle) {
  (void)bottle;
  for (TileReferences* tile :
       engine::findObjectsOfType<TileReferences>(*engine::Runtime::of(*this)))
    tile->avoidSave = true;
  // Counted per bottle, not as a flag: with two rolls out, the first return brings the count from
  // 2 to 1 and the controls stay for the second.
  ++*rollsOut_;
  if (engine::SceneObject* c = controls.get()) c->setActive(true);
  if (engine::SceneObject* p = boardPanel.get()) p->setActive(false);
}

void GameManager::RollReturned() {
  // The count must not drop below 0. At -1, the next bottle would only bring it to 0, and
  // rollOut() would say false while that bottle rolls.
  if (*rollsOut_ > 0) --*rollsOut_;
  if (*rollsOut_ == 0) HideControls();
}

// Leaves rollsOut_ alone, so rollOut() can stay true after the level has ended; rolls that return
// later still count down and may repeat this call harmlessly.
void GameManager::HideControls() {
  if (engine::SceneObject* c = controls.get()) c->setActive(false);
  if (engine::SceneObject* p = boardPanel.get()) p->setActive(true);
}

// Units are switched off, not destroyed. A tile that still refers to one drops it in its own tick,
// once it sees the object inactive.
void GameManager::DestroyAll() {
  for (PlayerReferences* unit :
       engine::findObjectsOfType<PlayerReferences>(*engine::Runtime::of(*this))) {
    engine::SceneObject* o = unit->object();
    if (auto* box = o->getComponentInChildren<engine::BoxCollider>()) box->setTrigger(false);
    o->setActive(false);
  }
}

void GameManager::AddCoins() {
  if (CoinsManager::instance)
    CoinsManager::instance->IncreaseCoins(1000);
  else
    engine::log::error("GameManager: AddCoins found no CoinsManager");
}

engine::Sequence GameManager::AddSlowMo() {
  engine::Runtime::of(*this)->setTimeScale(0.3f);
  // The wait is in game time, so at scale 0.3 these 0.25 s last about 0.83 s for the player.
  co_await engine::waitSeconds(0.25);
  engine::Runtime::of(*this)->setTimeScale(1);
}

void GameManager::CallTransferCoins(engine::SceneObject* bottle) {
  startSequence(TransferCoinsToUI(engine::Ref<engine::SceneObject>(bottle)));
}

// The bottle is taken as a Ref by value because the sequence outlives the call that started it,
// and the bottle may be gone after the wait.
engine::Sequence GameManager::TransferCoinsToUI(engine::Ref<engine::SceneObject> bottle) {
  if (UIManager::instance)
    startSequence(UIManager::instance->LevelComplete());
  else
    engine::log::error("GameManager: the level-complete flow found no UIManager");
  startSequence(AddSlowMo());
  // Runs alongside the slow motion: the first 0.25 s are stretched to about 0.83 s, so the wait
  // lasts roughly 1.8 s of real time if nothing else changes the scale.
  co_await engine::waitSeconds(1.2);
  engine::SceneObject* b = bottle.get();
  if (!b) co_return;  // the bottle went before its coins could leave it
  std::vector<engine::Ref<engine::SphereCollider>> spheres;
  for (auto* s : b->getComponentsInChildren<engine::SphereCollider>()) spheres.emplace_back(s);
  if (!spheres.empty() && !FXManager::instance)
    engine::log::error("GameManager: no FXManager to fly the bottle's coins");
  for (auto& ref : spheres) {
    // Looked up again on its turn, so a sphere that went away since the list was made is skipped.
    engine::SphereCollider* s = ref.get();
    if (!s) continue;
    if (FXManager::instance) FXManager::instance->TransferCoinFromWorldToCanvas(s->object());
    // Hidden even without an FXManager, so the bottle ends up empty either way.
    if (auto* mr = s->object()->getComponent<engine::MeshRenderer>()) mr->setEnabled(false);
  }
}

}  // namespace game
