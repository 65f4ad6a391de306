/*
 * Opens the battle, then watches both sides until one has lost everything. ResetTarget switches
 * the camera, panels and dragging over and records the units of each side; after that, tick starts
 * one CheckWin per side until gameOver is set. The outcome is judged against those recorded lists,
 * so a unit that appears later does not count.
 */
#include "game/battle/level_events_manager.h"

#include "engine/render/render.h"
#include "engine/ui/ui.h"
#include "game/board/drag.h"
#include "game/core/game_manager.h"
#include "game/core/ui_manager.h"
#include "game/core/ui_refs.h"
#include "game/fx/fx_manager.h"
#include "game/fx/sound_cues.h"
#include "game/props/small_props.h"
#include "game/roll/camera_follow.h"

namespace game {

namespace {
void setShown(const engine::Ref<engine::SceneObject>& o, bool on) {
  if (o) o->setActive(on);
}
void enableProjection(engine::Loop& loop, bool on) {
  if (auto* p = engine::findObjectOfType<ProjectionRotation>(loop, true)) p->setEnabled(on);
}
// A missing flag or animation returns before the sound, so the cue is heard only when a flag is
// told to fall.
void lowerFlag(engine::Loop& loop, const char* tag) {
  engine::SceneObject* flag = engine::findWithTag(loop, tag);
  auto* player = flag ? flag->getComponentInChildren<engine::AnimationPlayer>() : nullptr;
  if (!player) return;
  player->play("FlagDown");
  SoundCues::Play("Flag");
}
std::vector<engine::Ref<engine::SceneObject>> record(engine::Loop& loop, const char* tag) {
  std::vector<engine::Ref<engine::SceneObject>> out;
  for (engine::SceneObject* o : engine::findAllWithTag(loop, tag)) out.emplace_back(o);
  return out;
}
}  // namespace

void LevelEventsManager::fields(engine::FieldVisitor& v) {
  v.field("allPlayers", allPlayers);
  v.field("allEnemies", allEnemies);
  v.field("gameOver", gameOver);
  v.field("gameStarted", gameStarted);
  v.opWith<std::string>("ResetTarget", [this](std::string tag) { ResetTarget(tag); });
}

void LevelEventsManager::wake() {
  instance = this;
}

void LevelEventsManager::start() {
  uiRefs = engine::findObjectOfType<UIRefs>(*engine::Runtime::of(*this));
}

void LevelEventsManager::ResetTarget(const std::string& tagToDetect) {
  if (GameManager::instance) GameManager::instance->gamePlaying = true;
  // An unknown tag keeps the target the camera has: a blank camera is worse than a stale view.
  if (auto* cam = engine::findObjectOfType<CamFollow>(*engine::Runtime::of(*this)))
    if (engine::SceneObject* target = engine::findWithTag(*engine::Runtime::of(*this), tagToDetect))
      cam->target = target;
  enableProjection(*engine::Runtime::of(*this), true);
  for (Drag* d : engine::findObjectsOfType<Drag>(*engine::Runtime::of(*this))) d->gameOver = true;
  if (uiRefs) {
    if (uiRefs->coinsText) uiRefs->coinsText->object()->parent()->setActive(false);
    setShown(uiRefs->levelStartPanel, false);
    setShown(uiRefs->gamePlayPanel, true);
    setShown(uiRefs->tutorial, true);
  }
  // Both lists are filled before gameStarted lets tick check them. CheckWin takes an empty list
  // for a beaten side, because 0 gone is not less than 0 recorded.
  allEnemies = record(*engine::Runtime::of(*this), "Enemy");
  allPlayers = record(*engine::Runtime::of(*this), "Tank");
  gameStarted = true;
  SoundCues::PlayMusic(SoundCues::Music::Battle);
  if (engine::SceneObject* flag = engine::findWithTag(*engine::Runtime::of(*this), "PlayerFlag"))
    for (auto* r : flag->getComponentsInChildren<engine::MeshRenderer>()) r->setEnabled(true);
}

// An object already marked for destruction counts as gone although its reference still resolves.
// With three recorded, one reference empty and one object being destroyed, the result is 2 and the
// side still stands.
size_t LevelEventsManager::destroyedCount(
    const std::vector<engine::Ref<engine::SceneObject>>& side) {
  size_t n = 0;
  for (const auto& o : side)
    if (!o || o->isDestroying()) ++n;
  return n;
}

void LevelEventsManager::tick() {
  // gameOver stops new checks only; the outcome sequence that set it goes on through its waits.
  if (gameOver || !gameStarted) return;
  startSequence(CheckWin("Enemy", false));
  startSequence(CheckWin("Tank", true));
}

engine::Sequence LevelEventsManager::CheckWin(std::string enemytag, bool isEnemyBullet) {
  (void)enemytag;
  // The manager can be destroyed while the sequence waits, so this reference is tested after each
  // wait before anything else is done.
  engine::Ref<LevelEventsManager> self(this);
  if (isEnemyBullet) {
    // playerSpent skips the count, so the battle can be lost with player units still standing.
    if (!playerSpent && destroyedCount(allPlayers) < allPlayers.size()) co_return;
    enableProjection(*engine::Runtime::of(*this), false);
    // Set before the first wait; otherwise the ticks during the pause would start the same outcome
    // again.
    gameOver = true;
    lowerFlag(*engine::Runtime::of(*this), "PlayerFlag");
    co_await engine::waitSeconds(2);
    if (!self) co_return;
    if (UIManager::instance) UIManager::instance->LevelFail();
  } else {
    if (destroyedCount(allEnemies) < allEnemies.size()) co_return;
    gameOver = true;
    lowerFlag(*engine::Runtime::of(*this), "EnemyFlag");
    co_await engine::waitSeconds(1);
    if (!self) co_return;
    if (FXManager::instance && FXManager::instance->confettiOnLevelEnd)
      FXManager::instance->confettiOnLevelEnd->play();
    co_await engine::waitSeconds(2);
    if (!self) co_return;
    if (UIManager::instance) startSequence(UIManager::instance->LevelComplete());
  }
}

}  // namespace game
