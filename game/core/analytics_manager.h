// Level progress reported to the analytics SDK, and the scene component that starts the SDK
// (on the consent platform after a tracking-consent answer).
#pragma once
#include <string>

#include "engine/platform/analytics.h"
#include "engine/scene/scene.h"

namespace game {

// Static reporting operations. The level number is read from the store each time:
// the integer under "Level" (0 when missing) plus 1.
class AnalyticsManager {
 public:
  AnalyticsManager() = delete;
  // Progression start / complete / fail with "World1" and "Level<N>".
  static void LogLevelStartEvent();
  static void LogLevelCompleteEvent();
  static void LogLevelFailEvent();
  // Advertising events with the network "MAX".
  static void LogRewardedAdEvent(const std::string& placement);
  static void LogInterAdEvent(const std::string& placement);
  // "Level" followed by the stored level number.
  static std::string progressionLevelName();
};

class AnalyticsInitializer : public engine::Component, public engine::ConsentListener {
  ENGINE_COMPONENT(AnalyticsInitializer)
 public:
  // Consent platform: asks for tracking consent with this as the listener; elsewhere initialises.
  void wake() override;
  // Every answer initialises the SDK.
  void onTrackingNotDetermined() override;
  void onTrackingRestricted() override;
  void onTrackingDenied() override;
  void onTrackingAuthorized() override;
};

}  // namespace game
