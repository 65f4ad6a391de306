/*
 * Picks the level at start, places a copy of its template and moves the stored index on after a
 * win. start() settles currentLevel first, by test setting or store, range check and newly added
 * levels, and only then shows the number and places the copy. A win goes through PayWin, which
 * puts the coins and LevelWon's index into one batch. LevelWon leaves currentLevel alone, whereas
 * IncreaseLevel and Reset change it. In test mode, neither index nor laps are written unless
 * saveTest is set.
 */
#include "game/core/level_manager.h"

#include <algorithm>

#include "engine/platform/log.h"
#include "engine/platform/prefs.h"
#include "engine/runtime/runtime.h"
#include "engine/ui/ui.h"
#include "game/core/ui_refs.h"
#include "game/economy/coins_manager.h"

namespace game {

void LevelManager::fields(engine::FieldVisitor& v) {
  v.field("levels", levels);
  v.field("levelsId", levelsId);
  v.field("TestLevel", TestLevel);
  v.field("saveTest", saveTest);
  v.op("IncreaseLevel", [this] { IncreaseLevel(); });
  v.op("ResetLevel", [this] { ResetLevel(); });
  v.op("Reset", [this] { Reset(); });
  v.op("LoadLevel", [this] { LoadLevel(); });
}

void LevelManager::wake() {
  instance = this;
}

void LevelManager::start() {
  engine::Runtime::of(*this)->setTargetFrameRate(60);
  if (TestLevel != -1) {
    // TestLevel counts from 1 and currentLevel from 0, so a TestLevel of 3 plays index 2.
    currentLevel = TestLevel - 1;
  } else if (engine::prefs().hasKey(levelsId)) {
    currentLevel = engine::prefs().getInt(levelsId);
  } else {
    currentLevel = 0;
    SaveLevelProgress();
  }
  // A list of levels that got shorter (or a damaged store) must not leave the player stuck on a
  // level that does not exist: play the first one, as after the last level.
  if (!levels.empty() && (currentLevel < 0 || currentLevel >= int32_t(levels.size()))) {
    engine::log::error("LevelManager: level index " + std::to_string(currentLevel) +
                       (TestLevel != -1 ? " (TestLevel)" : " (stored under \"" + levelsId + "\")") +
                       " is outside the " + std::to_string(levels.size()) +
                       " level templates; playing the first level");
    currentLevel = 0;
    SaveLevelProgress();
  }
  // Follows the range check, so the index compared with the lap length is a valid one. Skipped in
  // test mode, where it would replace the level asked for.
  if (TestLevel == -1) SendOnToNewLevels();
  UpdateCanvas();
  // An empty list passes the range check above; LoadLevel then reports it and places nothing.
  LoadLevel();
}

// Example: a lap ended with 10 levels, the list now has 12 and the player stands on index 3. He
// goes to index 10, shown as Level 11, and the stored lap length becomes 12.
void LevelManager::SendOnToNewLevels() {
  engine::PreferencesStore& store = engine::prefs();
  if (store.getInt(kLapKey, 0) <= 0 || !store.hasKey(kLapLengthKey)) return;
  const int length = store.getInt(kLapLengthKey, 0);
  const int32_t size = int32_t(levels.size());
  if (length <= 0 || length > size) {
    // A list that got shorter, or a damaged value: the lap says nothing about today's list.
    engine::log::error("LevelManager: the lap length " + std::to_string(length) +
                       " stored under \"" + kLapLengthKey + "\" does not fit the " +
                       std::to_string(size) + " level templates; the player stays on Level " +
                       std::to_string(currentLevel + 1));
    return;
  }
  // Nothing to do when no level was added, or when the player is already among the added ones;
  // moving him then could set him back.
  if (length == size || currentLevel >= length) return;
  engine::log::info("LevelManager: " + std::to_string(size - length) +
                    " levels were added since the last lap; on to Level " +
                    std::to_string(length + 1));
  // Index and lap length belong together, so both are written in one batch.
  engine::PreferencesStore::Batch batch(store);
  currentLevel = length;
  SaveLevelProgress();
  // Sent on once: the lap now stands for today's list.
  store.setInt(kLapLengthKey, size);
}

void LevelManager::CountLap() {
  if (TestLevel != -1 && !saveTest) return;
  engine::PreferencesStore& store = engine::prefs();
  // A negative stored count is taken as no laps, so the first lap counted after it gives 1.
  store.setInt(kLapKey, std::max(0, store.getInt(kLapKey, 0)) + 1);
  store.setInt(kLapLengthKey, int(levels.size()));
}

void LevelManager::LoadLevel() {
  ENGINE_FAIL_IF(currentLevel < 0 || currentLevel >= int32_t(levels.size()), ,
                 "LevelManager: no level template at index " + std::to_string(currentLevel) + " (" +
                     std::to_string(levels.size()) + " in levels)");
  const engine::TemplateRef& t = levels[size_t(currentLevel)];
  engine::SceneObject* proto = t.get();
  ENGINE_FAIL_IF(!proto, ,
                 "LevelManager: the level template '" + t.name + "' at index " +
                     std::to_string(currentLevel) + " is missing");
  placed_ =
      engine::instantiate(*engine::Runtime::of(*this), t, proto->position(), proto->rotation());
}

// Only moves and saves the index; the level on screen and its label stay until they are loaded
// anew.
void LevelManager::IncreaseLevel() {
  if (currentLevel + 1 < int32_t(levels.size())) {
    ++currentLevel;
    SaveLevelProgress();
  } else {
    engine::PreferencesStore::Batch batch(engine::prefs());
    CountLap();
    Reset();
    engine::log::info("No more levels");
  }
}

void LevelManager::LevelWon() {
  // A second call would read the index already moved on as the one that was won, and after the
  // last level would count another lap.
  if (won_) return;
  won_ = true;
  // Must be read before the write at the end of this method replaces it; progressionLevelName()
  // depends on the old value.
  wonStoredIndex_ = engine::prefs().getInt(levelsId, 0);
  int32_t next = currentLevel + 1;
  // With 10 levels, winning index 9 gives 10, which is past the end: the lap is counted and index
  // 0 is stored.
  if (next >= int32_t(levels.size())) {
    next = 0;
    CountLap();
    engine::log::info("No more levels");
  }
  if (TestLevel == -1 || saveTest) engine::prefs().setInt(levelsId, next);
}

void PayWin(engine::Loop& loop, int coins) {
  // A mend of a reward paid twice: the coins used to be stored at the win and the index only on
  // NEXT LEVEL, so a quit on the panel replayed the level and paid it again.
  engine::PreferencesStore::Batch batch(engine::prefs());
  if (CoinsManager::instance) CoinsManager::instance->IncreaseCoins(coins);
  // Runs while the batch is open, so the index and any lap counted by LevelWon are saved together
  // with the coins.
  if (LevelManager* lm = engine::findObjectOfType<LevelManager>(loop))
    lm->LevelWon();
  else
    engine::log::error("LevelManager: a won level found no LevelManager to store the next level");
}

void LevelManager::ResetLevel() {
  SaveLevelProgress();
}

void LevelManager::Reset() {
  currentLevel = 0;
  SaveLevelProgress();
}

void LevelManager::SaveLevelProgress() {
  if (TestLevel == -1 || saveTest) engine::prefs().setInt(levelsId, currentLevel);
}

void LevelManager::UpdateCanvas() {
  UIRefs* refs = engine::findObjectOfType<UIRefs>(*engine::Runtime::of(*this));
  ENGINE_FAIL_IF(!refs || !refs->levelText, ,
                 "LevelManager: no UIRefs.levelText to show the level number");
  refs->levelText->setText("Level " + std::to_string(int64_t(currentLevel) + 1));
}

}  // namespace game
