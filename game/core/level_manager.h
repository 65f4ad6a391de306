// Which level is played: the stored index (or a test setting) picks one of the level templates,
// whose copy is placed at its own pose; the index advances after a win and wraps after the last.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/fields.h"
#include "engine/scene/scene.h"

namespace game {

class LevelManager : public engine::Component {
  ENGINE_COMPONENT(LevelManager)
 public:
  static inline int32_t currentLevel = 0;   // index from 0 of the level being played
  std::vector<engine::TemplateRef> levels;  // in order of play
  std::string levelsId = "Level";           // store key of the index
  int32_t TestLevel = -1;  // -1: normal play; else the level number (from 1) to play
  bool saveTest = false;   // in test mode, whether the index is still written
  static inline engine::Ref<LevelManager> instance;

  // Places a copy of levels[currentLevel] at the template's own pose, with no parent.
  void LoadLevel();
  // Next level, or the first after the last ("No more levels"), and saves.
  void IncreaseLevel();
  // Saves the current index unchanged.
  void ResetLevel();
  // The level was won: the index of the level after it (the first after the last) is stored
  // now, while currentLevel stays the level being played until the scene loads again. Once per
  // scene load; its callers pay the win in the same batch of the store.
  void LevelWon();
  // True once LevelWon stored the next index in this scene load.
  bool levelWon() const { return won_; }
  // The stored index of the level that was won, as it was before LevelWon (for the complete
  // event); -1 before a win.
  int32_t wonStoredIndex() const { return wonStoredIndex_; }
  // currentLevel 0, saved.
  void Reset();

  // The copy LoadLevel placed in this scene (null before, or when it failed).
  engine::SceneObject* placedLevel() const { return placed_.get(); }

  void fields(engine::FieldVisitor& v) override;
  void wake() override;
  void start() override;

 private:
  void SaveLevelProgress();
  void UpdateCanvas();

  engine::Ref<engine::SceneObject> placed_;
  bool won_ = false;
  int32_t wonStoredIndex_ = -1;
};

// Pays a won level and stores the next level's index in one batch of the store, so that a quit
// on the LEVEL COMPLETE panel neither loses the win nor pays the level a second time.
void PayWin(engine::Loop& loop, int coins);

}  // namespace game
