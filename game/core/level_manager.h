// Which level is played: the stored index (or a test setting) picks one of the level templates,
// whose copy is placed at its own pose; the index advances after a win and wraps after the last.
// Each wrap is a lap, counted in the store with the length of the list it went round: a player
// who went round a shorter list than today's has played every level up to that length, so his
// next start sends him on to the first level added since, and the levels appended later reach
// players on any lap.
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
  // Store keys: laps finished (times play went back to the first level; none before the first),
  // and how many levels the list held when the last of them ended.
  static constexpr const char* kLapKey = "Lap";
  static constexpr const char* kLapLengthKey = "LapLength";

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
  // A wrap after the last level: one more lap, of this list's length, saved when saving is on.
  void CountLap();
  // A player who finished a lap of a shorter list stands on a level he has played: on to the
  // first level added since.
  void SendOnToNewLevels();

  engine::Ref<engine::SceneObject> placed_;
  bool won_ = false;
  int32_t wonStoredIndex_ = -1;
};

// Pays a won level and stores the next level's index in one batch of the store, so that a quit
// on the LEVEL COMPLETE panel neither loses the win nor pays the level a second time.
void PayWin(engine::Loop& loop, int coins);

}  // namespace game
