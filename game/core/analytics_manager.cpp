/*
 * Sends level progress and ad events to the analytics SDK, and starts that SDK. The three level
 * calls go through one helper that works out the level name at the moment of the call, so nothing
 * has to be set up beforehand. The initialising component either starts the SDK in wake() or waits
 * there for one of four consent callbacks to do it.
 */
#include "game/core/analytics_manager.h"

#include "engine/platform/prefs.h"
#include "game/core/level_manager.h"

namespace game {

namespace {
void progression(engine::ProgressionStatus status) {
  engine::Analytics::addProgressionEvent(status, "World1",
                                         AnalyticsManager::progressionLevelName());
}
}  // namespace

std::string AnalyticsManager::progressionLevelName() {
  // Read from the store, not the level manager: in test mode the stored level is named. A win
  // stores the next level at once; its events still name the level that was won.
  int64_t stored = engine::prefs().getInt("Level", 0);
  // LevelWon() has already moved the store on by now: if index 4 was won, the store may hold 5,
  // but wonStoredIndex() still gives 4 and the event says "Level5".
  if (LevelManager* lm = LevelManager::instance.get(); lm && lm->levelWon())
    stored = lm->wonStoredIndex();
  return "Level" + std::to_string(stored + 1);
}

void AnalyticsManager::LogLevelStartEvent() {
  progression(engine::ProgressionStatus::Start);
}
void AnalyticsManager::LogLevelCompleteEvent() {
  progression(engine::ProgressionStatus::Complete);
}
void AnalyticsManager::LogLevelFailEvent() {
  progression(engine::ProgressionStatus::Fail);
}

void AnalyticsManager::LogRewardedAdEvent(const std::string& placement) {
  engine::Analytics::addAdEvent(engine::AdAction::RewardReceived, engine::AdType::RewardedVideo,
                                "MAX", placement);
}

void AnalyticsManager::LogInterAdEvent(const std::string& placement) {
  engine::Analytics::addAdEvent(engine::AdAction::Show, engine::AdType::Interstitial, "MAX",
                                placement);
}

void AnalyticsInitializer::wake() {
  if (engine::Analytics::platform() == engine::DevicePlatform::ConsentPlatform)
    engine::Analytics::requestTrackingAuthorization(this);
  else
    engine::Analytics::initialize();
}

// The answer does not change what is done here: a refusal starts the SDK just as consent does.
void AnalyticsInitializer::onTrackingNotDetermined() {
  engine::Analytics::initialize();
}
void AnalyticsInitializer::onTrackingRestricted() {
  engine::Analytics::initialize();
}
void AnalyticsInitializer::onTrackingDenied() {
  engine::Analytics::initialize();
}
void AnalyticsInitializer::onTrackingAuthorized() {
  engine::Analytics::initialize();
}

}  // namespace game
