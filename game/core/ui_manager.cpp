/*
 * Switches the panels of a level and reports its start, failure and completion to analytics. Scene
 * buttons reach the methods through the operations registered in fields, and other components
 * through the static instance that wake records. Panel changes go through one helper that logs an
 * unset reference and carries on, so the end of a level is still reported when a panel is not
 * wired. A level ends at once on failure or after a wait on completion; both the retry and the
 * next level then start by loading the active scene again.
 */
#include "game/core/ui_manager.h"

#include <algorithm>

#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/core/analytics_manager.h"
#include "game/core/game_manager.h"
#include "game/core/level_manager.h"
#include "game/core/ui_refs.h"
#include "game/fx/sound_cues.h"

namespace game {

namespace {
// field is the member's name in UIRefs and serves only the log line.
void show(const engine::Ref<engine::SceneObject>& panel, bool on, const char* field) {
  if (engine::SceneObject* p = panel.get())
    p->setActive(on);
  else
    engine::log::error(std::string("UIManager: UIRefs.") + field + " is not set");
}

void reloadActiveScene(engine::Runtime& rt) {
  rt.loadScene(rt.activeSceneIndex());
}
}  // namespace

void UIManager::fields(engine::FieldVisitor& v) {
  v.field("uiRefs", uiRefs);
  v.field("isStarted", isStarted);
  v.opWith<bool>("StartGame", [this](bool on) { StartGame(on); });
  v.op("LevelFail", [this] { LevelFail(); });
  v.op("LoadNextLevel", [this] { LoadNextLevel(); });
  v.op("RestartLevel", [this] { RestartLevel(); });
  v.opWith<int>("ChangeChancesColor", [this](int n) { ChangeChancesColor(n); });
  // The operation takes an int, so it is clamped before it is narrowed: 300 becomes 255, where the
  // cast alone would wrap it to 44.
  v.opWith<int>("SetLevelNumberTransparecy",
                [this](int a) { SetLevelNumberTransparecy(uint8_t(std::clamp(a, 0, 255))); });
  v.opWith<bool>("TutorialSetter", [this](bool on) { TutorialSetter(on); });
}

void UIManager::wake() {
  instance = this;
}

void UIManager::start() {
  if (!uiRefs) engine::log::error("UIManager: uiRefs is not set in the scene");
  // Seeded only when the key is missing, so a number already stored survives each reload of the
  // scene.
  if (!engine::prefs().hasKey(GameManager::LevelPlayerPrefFake))
    engine::prefs().setInt(GameManager::LevelPlayerPrefFake, 1);
  AnalyticsManager::LogLevelStartEvent();
}

void UIManager::StartGame(bool valueToSet) {
  ENGINE_FAIL_IF(!uiRefs, , "UIManager: uiRefs is not set in the scene");
  show(uiRefs->gamePlayPanel, valueToSet, "gamePlayPanel");
}

void UIManager::LevelFail() {
  StartGame(false);
  if (GameManager* gm = GameManager::instance.get()) gm->HideControls();
  // The panel's own cue sounds the end alone.
  SoundCues::PlayMusic(SoundCues::Music::None);
  if (uiRefs) show(uiRefs->levelFailPanel, true, "levelFailPanel");
  AnalyticsManager::LogLevelFailEvent();
}

engine::Sequence UIManager::LevelComplete() {
  // The component can be destroyed during the wait, for instance by a scene load. After resuming,
  // only this reference can tell, so everything below goes through self.
  engine::Ref<UIManager> self(this);
  co_await engine::waitSeconds(2);
  if (!self) co_return;
  self->StartGame(false);
  if (GameManager* gm = GameManager::instance.get()) gm->HideControls();
  SoundCues::PlayMusic(SoundCues::Music::None);
  if (self->uiRefs) show(self->uiRefs->levelCompletePanel, true, "levelCompletePanel");
  AnalyticsManager::LogLevelCompleteEvent();
}

void UIManager::LoadNextLevel() {
  // After a win the next index is already stored with the win's coins: only the load is left.
  if (LevelManager* lm = engine::findObjectOfType<LevelManager>(*engine::Runtime::of(*this))) {
    if (!lm->levelWon()) lm->IncreaseLevel();
  } else {
    engine::log::error("UIManager: LoadNextLevel found no LevelManager; reloading the same level");
  }
  reloadActiveScene(*engine::Runtime::of(*this));
}

void UIManager::RestartLevel() {
  if (LevelManager* lm = engine::findObjectOfType<LevelManager>(*engine::Runtime::of(*this)))
    lm->ResetLevel();
  else
    engine::log::error("UIManager: RestartLevel found no LevelManager");
  reloadActiveScene(*engine::Runtime::of(*this));
}

void UIManager::ChangeChancesColor(int chanceNo) {
  // The order of the tests matters: the list is reached only once uiRefs is known to be set, and
  // indexed only once the number is in range. With three markers, 0 to 2 pass while -1 and 3 are
  // logged.
  if (!uiRefs || chanceNo < 0 || chanceNo >= int(uiRefs->chances.size()) ||
      !uiRefs->chances[size_t(chanceNo)]) {
    engine::log::error("UIManager: no chance marker at index " + std::to_string(chanceNo) +
                       " of UIRefs.chances");
    return;
  }
  uiRefs->chances[size_t(chanceNo)]->color = engine::Color{1, 0, 0, 1};
}

void UIManager::SetUIInteractability(engine::Button* button, bool valueToSet) {
  if (!button) return;
  std::vector<engine::Image*> images = button->object()->getComponentsInChildren<engine::Image>();
  button->setInteractable(valueToSet);
  if (valueToSet) return;
  // Starts at 1 to leave the first image as it is; with no image or just one the loop does
  // nothing.
  for (size_t k = 1; k < images.size(); ++k) images[k]->color.a = 0.3f;
}

void UIManager::SetLevelNumberTransparecy(uint8_t valueToSet) {
  ENGINE_FAIL_IF(!uiRefs || !uiRefs->levelText, , "UIManager: UIRefs.levelText is not set");
  uiRefs->levelText->color.a = valueToSet;
}

void UIManager::TutorialSetter(bool valueToSet) {
  ENGINE_FAIL_IF(!uiRefs, , "UIManager: uiRefs is not set in the scene");
  show(uiRefs->tutorial, valueToSet, "tutorial");
}

}  // namespace game
