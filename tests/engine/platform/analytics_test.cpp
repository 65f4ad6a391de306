/*
 * Checks how analytics events travel from the static Analytics calls to a backend, and how a
 * consent request is answered. Events added before initialize wait in a bounded queue, which
 * initialize empties into the backend; later ones go straight there. Most tests read the events
 * back from a recording backend, while the file tests swap in a log that writes JSON lines to a
 * temporary folder. Since Analytics is shared by the whole process, the fixture resets it around
 * each test.
 */
#include "engine/platform/analytics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/platform/log.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

class AnalyticsTest : public ::testing::Test {
 protected:
  // Shuts down first, because an earlier test may have left Analytics initialized and the queue
  // tests need it not to be. The log is cleared last, so the warning counts in a test start at
  // zero.
  void SetUp() override {
    Analytics::shutdown();
    auto rec = std::make_unique<RecordingAnalytics>();
    // Taken before the move, after which rec is empty and Analytics owns the object.
    recorder = rec.get();
    Analytics::setBackend(std::move(rec));
    Analytics::setPlatform(DevicePlatform::Desktop);
    Analytics::setConsentAnswer(ConsentAnswer::NotDetermined);
    std::string tmpl = (fs::temp_directory_path() / "analytics-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and tmpl
    // holds the real folder name only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    log::clear();
  }
  void TearDown() override {
    Analytics::shutdown();
    // Replaces the test's backend before the folder is removed, so that no file log stays
    // installed with a path inside it.
    Analytics::setBackend(std::make_unique<RecordingAnalytics>());
    fs::remove_all(dir);
  }

  // A line that is not complete JSON makes parse throw, so reading the file also checks that no
  // event is spread over two lines. A file that cannot be opened gives an empty list.
  static std::vector<nlohmann::json> readLines(const fs::path& p) {
    std::vector<nlohmann::json> out;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // Not owned. It must not be used once a test has set another backend.
  RecordingAnalytics* recorder = nullptr;
  fs::path dir;
};

TEST_F(AnalyticsTest, EventsCarryEveryField) {
  Analytics::initialize();
  EXPECT_TRUE(Analytics::isInitialized());
  Analytics::addProgressionEvent(ProgressionStatus::Complete, "World1", "Level5");
  Analytics::addAdEvent(AdAction::RewardReceived, AdType::RewardedVideo, "MAX", "double_coins");

  ASSERT_EQ(recorder->events.size(), 2u);
  const AnalyticsEvent& p = recorder->events[0];
  EXPECT_EQ(p.kind, AnalyticsEvent::Kind::Progression);
  EXPECT_EQ(p.status, ProgressionStatus::Complete);
  EXPECT_EQ(p.progression1, "World1");
  EXPECT_EQ(p.progression2, "Level5");
  // Guards the unit: a time in seconds would be about a thousand times too small to pass.
  EXPECT_GT(p.unixMillis, 1'600'000'000'000);
  const AnalyticsEvent& ad = recorder->events[1];
  EXPECT_EQ(ad.kind, AnalyticsEvent::Kind::Ad);
  EXPECT_EQ(ad.adAction, AdAction::RewardReceived);
  EXPECT_EQ(ad.adType, AdType::RewardedVideo);
  EXPECT_EQ(ad.adNetwork, "MAX");
  EXPECT_EQ(ad.placement, "double_coins");
}

TEST_F(AnalyticsTest, EventsBeforeInitialiseWaitAndGoOutOnceInOrder) {
  Analytics::addProgressionEvent(ProgressionStatus::Start, "World1", "Level1");
  Analytics::addAdEvent(AdAction::Show, AdType::Interstitial, "MAX", "between_levels");
  EXPECT_TRUE(recorder->events.empty());
  EXPECT_EQ(Analytics::queuedEvents(), 2u);

  Analytics::initialize();
  // Must not send the two waiting events again: 2 from the queue plus 1 added afterwards make the
  // 3 expected below.
  Analytics::initialize();  // a reload initialises again
  Analytics::addProgressionEvent(ProgressionStatus::Fail, "World1", "Level1");
  ASSERT_EQ(recorder->events.size(), 3u);
  EXPECT_EQ(recorder->events[0].status, ProgressionStatus::Start);
  EXPECT_EQ(recorder->events[1].adAction, AdAction::Show);
  EXPECT_EQ(recorder->events[2].status, ProgressionStatus::Fail);
  EXPECT_EQ(Analytics::queuedEvents(), 0u);
}

TEST_F(AnalyticsTest, QueueIsBoundedWithOneWarning) {
  for (size_t i = 0; i < Analytics::kMaxQueuedEvents + 50; ++i)
    Analytics::addProgressionEvent(ProgressionStatus::Start, "World1", "Level" + std::to_string(i));
  EXPECT_EQ(Analytics::queuedEvents(), Analytics::kMaxQueuedEvents);
  // The 50 events over the limit share a single warning.
  EXPECT_EQ(log::count(LogLevel::Warning), 1);
  Analytics::initialize();
  ASSERT_EQ(recorder->events.size(), Analytics::kMaxQueuedEvents);
  // Had the queue made room by dropping from the front, this would be "Level50".
  EXPECT_EQ(recorder->events.front().progression2, "Level0");  // the oldest are kept
}

// Keeps every call and not just the last, so a second or a wrong callback makes the comparison
// fail.
struct AnswerLog : ConsentListener {
  std::vector<std::string> calls;
  void onTrackingNotDetermined() override { calls.push_back("notDetermined"); }
  void onTrackingRestricted() override { calls.push_back("restricted"); }
  void onTrackingDenied() override { calls.push_back("denied"); }
  void onTrackingAuthorized() override { calls.push_back("authorized"); }
};

TEST_F(AnalyticsTest, ConsentRequestAnswersWithTheConfiguredCallback) {
  Analytics::setPlatform(DevicePlatform::ConsentPlatform);
  EXPECT_EQ(Analytics::platform(), DevicePlatform::ConsentPlatform);
  const std::pair<ConsentAnswer, const char*> answers[] = {
      {ConsentAnswer::NotDetermined, "notDetermined"},
      {ConsentAnswer::Restricted, "restricted"},
      {ConsentAnswer::Denied, "denied"},
      {ConsentAnswer::Authorized, "authorized"},
  };
  for (auto [answer, name] : answers) {
    // A fresh listener per answer, so calls holds this round's callback alone. It is read right
    // after the request, which therefore has to answer before it returns.
    AnswerLog listener;
    Analytics::setConsentAnswer(answer);
    Analytics::requestTrackingAuthorization(&listener);
    EXPECT_EQ(listener.calls, std::vector<std::string>{name});
  }
  Analytics::requestTrackingAuthorization(nullptr);
  EXPECT_TRUE(log::contains(LogLevel::Warning, "without a listener"));
}

TEST_F(AnalyticsTest, FileLogAppendsOneJsonObjectPerLine) {
  // The folder "sub" does not exist yet; the file log has to create it.
  const fs::path path = dir / "sub" / "events.jsonl";
  Analytics::setBackend(std::make_unique<FileEventLog>(path.string()));
  Analytics::initialize();
  Analytics::addProgressionEvent(ProgressionStatus::Start, "World1", "Level1");
  // The quotes and the line break must be escaped to keep the event on one line. The last two
  // bytes are not valid UTF-8, which the JSON library by default refuses to write with an
  // exception, yet the event must not be lost.
  Analytics::addAdEvent(AdAction::Show, AdType::Interstitial, "MAX",
                        "a \"quoted\"\nplace \xff\xfe");
  Analytics::addProgressionEvent(ProgressionStatus::Fail, "World1", "Level1");

  // Read while the file log is still installed, so each event must have reached the file by the
  // time its add call returned.
  auto lines = readLines(path);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["category"], "progression");
  // The statuses, actions and types are compared as plain numbers, so renumbering an enum, which
  // would change what the written files mean, fails here.
  EXPECT_EQ(lines[0]["status"], 1);
  EXPECT_EQ(lines[0]["progression1"], "World1");
  EXPECT_EQ(lines[0]["progression2"], "Level1");
  EXPECT_TRUE(lines[0]["time"].get<std::string>().ends_with("Z"));
  EXPECT_GT(lines[0]["unixMillis"].get<int64_t>(), 0);
  EXPECT_EQ(lines[1]["category"], "ad");
  EXPECT_EQ(lines[1]["action"], 2);
  EXPECT_EQ(lines[1]["type"], 4);
  EXPECT_EQ(lines[1]["network"], "MAX");
  // Only the readable start is compared, which leaves open what the invalid bytes are turned into.
  EXPECT_TRUE(lines[1]["placement"].get<std::string>().starts_with("a \"quoted\"\nplace "));
  EXPECT_EQ(lines[2]["status"], 3);
  EXPECT_EQ(log::count(LogLevel::Warning), 0);
}

TEST_F(AnalyticsTest, UnwritableLogWarnsOnceAndTheGameGoesOn) {
  std::ofstream(dir / "plain-file") << "x";
  // A folder cannot be made under a plain file, whoever runs the test.
  Analytics::setBackend(std::make_unique<FileEventLog>((dir / "plain-file" / "e.jsonl").string()));
  Analytics::initialize();
  for (int i = 0; i < 3; ++i)
    EXPECT_NO_THROW(Analytics::addProgressionEvent(ProgressionStatus::Start, "World1", "Level1"));
  EXPECT_EQ(log::count(LogLevel::Warning), 1);
  EXPECT_TRUE(log::contains(LogLevel::Warning, "analytics"));

  const fs::path good = dir / "good.jsonl";
  Analytics::setBackend(std::make_unique<FileEventLog>(good.string()));
  // No second initialize: changing the backend keeps Analytics initialized. The single line
  // expected below also shows that the three failed events are not sent again to the new file.
  Analytics::addProgressionEvent(ProgressionStatus::Complete, "World1", "Level1");
  EXPECT_EQ(readLines(good).size(), 1u);
}

}  // namespace
