// Level events sent to the analytics SDK, its start-up on both platforms, and a failing log.
#include <gtest/gtest.h>

#include "game/core/analytics_manager.h"
#include "game/support/game_fixture.h"

namespace {

using engine::Analytics;
using engine::AnalyticsEvent;
using engine::ProgressionStatus;

// The fixture's set-up has already sent one start event, so tests that count events clear the log
// first. The SDK is driven through static calls on Analytics, and a test that needs its start-up
// has to shut it down beforehand.
class AnalyticsEvents : public test::GameTest {};

TEST_F(AnalyticsEvents, FirstStartReportsLevelOne) {
  ASSERT_EQ(analytics().events.size(), 1u);
  const AnalyticsEvent& e = analytics().events[0];
  EXPECT_EQ(e.kind, AnalyticsEvent::Kind::Progression);
  EXPECT_EQ(e.status, ProgressionStatus::Start);
  EXPECT_EQ(e.progression1, "World1");
  EXPECT_EQ(e.progression2, "Level1");
  EXPECT_TRUE(Analytics::isInitialized());
}

// The stored level is a zero-based index while the event name counts from one, so a stored 4 is
// reported as Level5.
TEST_F(AnalyticsEvents, EveryProgressionEventNamesTheStoredLevelPlusOne) {
  store().setInt("Level", 4);
  analytics().events.clear();
  game::AnalyticsManager::LogLevelStartEvent();
  game::AnalyticsManager::LogLevelCompleteEvent();
  game::AnalyticsManager::LogLevelFailEvent();
  ASSERT_EQ(analytics().events.size(), 3u);
  ProgressionStatus expected[] = {ProgressionStatus::Start, ProgressionStatus::Complete,
                                  ProgressionStatus::Fail};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(analytics().events[k].status, expected[k]);
    EXPECT_EQ(analytics().events[k].progression1, "World1");
    EXPECT_EQ(analytics().events[k].progression2, "Level5");
  }
  // A missing key reads as index 0, so the name is Level1 rather than an empty or invalid one.
  store().deleteKey("Level");
  EXPECT_EQ(game::AnalyticsManager::progressionLevelName(), "Level1");
}

// Loading the scene sends the start event and LevelFail sends its event within the call, but
// LevelComplete is a sequence that needs simulated time to reach its own. Neither outcome moves
// the stored index 2, so all three events say Level3.
TEST_F(AnalyticsEvents, OneAttemptReportsStartAndOutcomeWithTheSameLevel) {
  store().setInt("Level", 2);
  analytics().events.clear();
  ASSERT_TRUE(loadMain());
  ui().LevelFail();
  gm().startSequence(ui().LevelComplete());
  simulate(2.1f);
  ASSERT_EQ(analytics().events.size(), 3u);
  for (auto& e : analytics().events) EXPECT_EQ(e.progression2, "Level3");
  EXPECT_EQ(analytics().events[1].status, ProgressionStatus::Fail);
  EXPECT_EQ(analytics().events[2].status, ProgressionStatus::Complete);
}

TEST_F(AnalyticsEvents, AdvertisingEventsCarryTheirCodesAndNetwork) {
  analytics().events.clear();
  game::AnalyticsManager::LogRewardedAdEvent("shop");
  game::AnalyticsManager::LogInterAdEvent("between_levels");
  ASSERT_EQ(analytics().events.size(), 2u);
  const AnalyticsEvent& r = analytics().events[0];
  EXPECT_EQ(r.kind, AnalyticsEvent::Kind::Ad);
  // The enums are compared as integers, so renumbering them fails here even if their names stay.
  // The rewarded pair is 4 and 2 and the interstitial pair 2 and 4, so exchanging action and type
  // in either call is caught.
  EXPECT_EQ(int(r.adAction), 4);
  EXPECT_EQ(int(r.adType), 2);
  EXPECT_EQ(r.adNetwork, "MAX");
  EXPECT_EQ(r.placement, "shop");
  const AnalyticsEvent& i = analytics().events[1];
  EXPECT_EQ(int(i.adAction), 2);
  EXPECT_EQ(int(i.adType), 4);
  EXPECT_EQ(i.adNetwork, "MAX");
  EXPECT_EQ(i.placement, "between_levels");
}

TEST_F(AnalyticsEvents, ConsentPlatformStartsTheSdkAfterEachOfTheFourAnswers) {
  for (auto answer : {engine::ConsentAnswer::NotDetermined, engine::ConsentAnswer::Restricted,
                      engine::ConsentAnswer::Denied, engine::ConsentAnswer::Authorized}) {
    // Without the shutdown the SDK would still be running from the set-up or the previous answer,
    // and the check after the load would prove nothing. The platform and the answer are set before
    // the load because start-up reads them then.
    Analytics::shutdown();
    Analytics::setPlatform(engine::DevicePlatform::ConsentPlatform);
    Analytics::setConsentAnswer(answer);
    analytics().events.clear();
    ASSERT_TRUE(loadMain());
    EXPECT_TRUE(Analytics::isInitialized()) << int(answer);
    EXPECT_EQ(Analytics::queuedEvents(), 0u);
    ASSERT_EQ(analytics().events.size(), 1u) << "the start event went out";
  }
}

TEST_F(AnalyticsEvents, ConsentCallbacksEachInitialiseAndRepeatingIsHarmless) {
  game::AnalyticsInitializer listener;  // not on an object: only its callbacks are exercised
  using Callback = void (game::AnalyticsInitializer::*)();
  for (Callback cb : {&game::AnalyticsInitializer::onTrackingNotDetermined,
                      &game::AnalyticsInitializer::onTrackingRestricted,
                      &game::AnalyticsInitializer::onTrackingDenied,
                      &game::AnalyticsInitializer::onTrackingAuthorized}) {
    Analytics::shutdown();
    // An event logged while the SDK is down waits in the queue. The count goes from 1 to 0 only if
    // the callback both initialises the SDK and flushes what was waiting.
    game::AnalyticsManager::LogLevelStartEvent();
    EXPECT_EQ(Analytics::queuedEvents(), 1u);
    (listener.*cb)();
    EXPECT_TRUE(Analytics::isInitialized());
    EXPECT_EQ(Analytics::queuedEvents(), 0u);
  }
  // The SDK is already running here. A second initialise must not send earlier events again, so
  // the fail event raises the total by exactly one.
  size_t before = analytics().events.size();
  Analytics::initialize();
  game::AnalyticsManager::LogLevelFailEvent();
  EXPECT_EQ(analytics().events.size(), before + 1);
}

TEST_F(AnalyticsEvents, DesktopStartsTheSdkWhenTheInitializerWakes) {
  Analytics::shutdown();
  Analytics::setPlatform(engine::DevicePlatform::Desktop);
  ASSERT_FALSE(Analytics::isInitialized());
  ASSERT_TRUE(rt().loadSceneNow(0));  // wakes only; nothing has started yet
  EXPECT_TRUE(Analytics::isInitialized());
}

TEST_F(AnalyticsEvents, AnEventLogThatCannotBeWrittenLeavesTheGameRunning) {
  Analytics::shutdown();
  // No directory can be created under /proc, so the log cannot open its file. The failure must be
  // logged with the word analytics, but below error level, as the error count at the end shows.
  Analytics::setBackend(std::make_unique<engine::FileEventLog>("/proc/rollmerge-no/events.jsonl"));
  ASSERT_TRUE(loadMain());
  ASSERT_TRUE(click("PlayButton"));
  ui().LevelFail();
  simulate(0.5f);
  EXPECT_TRUE(shown("LevelFailPanel"));
  EXPECT_TRUE(logged("analytics"));
  ASSERT_TRUE(click("RestartButton"));
  finishReload();
  EXPECT_EQ(text("LevelText"), "Level 1");
  EXPECT_EQ(engine::log::count(engine::LogLevel::Error), 0);
  // The backend was replaced through a static call, so a recording one is put back before the test
  // ends.
  Analytics::setBackend(std::make_unique<engine::RecordingAnalytics>());
}

}  // namespace
