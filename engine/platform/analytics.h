// Analytics: progression and advertising events, sent to a replaceable backend.
//
// Events added before initialize() wait in a queue (up to kMaxQueuedEvents) and go out, in order,
// when it runs, so nothing reported during a scene load is lost while consent is pending. A backend
// that fails logs one warning until it works again; nothing here throws into the game.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// The codes are the values the events carry.
enum class ProgressionStatus { Start = 1, Complete = 2, Fail = 3 };
enum class AdAction { Unknown = 0, Show = 2, RewardReceived = 4, Clicked = 5, ShowFailed = 6 };
enum class AdType { Unknown = 0, RewardedVideo = 2, Interstitial = 4, Banner = 5 };

// The platform the game believes it runs on.
enum class DevicePlatform {
  Desktop,
  ConsentPlatform,  // the platform that asks for tracking consent before analytics start
};

// The user's answer to a tracking-consent request.
enum class ConsentAnswer { NotDetermined, Restricted, Denied, Authorized };

// Receives the answer to requestTrackingAuthorization(): exactly one callback per request.
class ConsentListener {
 public:
  virtual ~ConsentListener() = default;
  virtual void onTrackingNotDetermined() = 0;
  virtual void onTrackingRestricted() = 0;
  virtual void onTrackingDenied() = 0;
  virtual void onTrackingAuthorized() = 0;
};

struct AnalyticsEvent {
  enum class Kind { Progression, Ad };
  Kind kind = Kind::Progression;
  int64_t unixMillis = 0;  // wall-clock time the event was added, ms since 1970 (UTC)
  // Progression events.
  ProgressionStatus status = ProgressionStatus::Start;
  std::string progression1, progression2;
  // Advertising events.
  AdAction adAction = AdAction::Unknown;
  AdType adType = AdType::Unknown;
  std::string adNetwork, placement;
};

// Where events go once the analytics are initialised.
class AnalyticsBackend {
 public:
  virtual ~AnalyticsBackend() = default;
  // Delivers one event; false when it could not be delivered.
  virtual bool send(const AnalyticsEvent& event) = 0;
};

// Keeps every event in memory, for tests and debug views.
class RecordingAnalytics : public AnalyticsBackend {
 public:
  bool send(const AnalyticsEvent& event) override;
  std::vector<AnalyticsEvent> events;
};

// Appends each event as one JSON object per line, the queue a sender can ship later.
class FileEventLog : public AnalyticsBackend {
 public:
  // userDataFolder() + "/analytics-events.jsonl".
  static std::string defaultPath();
  explicit FileEventLog(std::string path = defaultPath()) : path_(std::move(path)) {}
  // Appends the event's line, creating the folder when needed; false when the file cannot be
  // written.
  bool send(const AnalyticsEvent& event) override;
  const std::string& path() const { return path_; }
  // The JSON line written for `event` (no newline).
  static std::string toJsonLine(const AnalyticsEvent& event);

 private:
  std::string path_;
};

class Analytics {
 public:
  static constexpr size_t kMaxQueuedEvents = 1000;

  // Starts sending: delivers the queued events. Repeating it is harmless. Installs a FileEventLog
  // at its default path when no backend was set.
  static void initialize();
  // True once initialize() has run (until shutdown()).
  static bool isInitialized();
  // Back to the uninitialised state; queued events are dropped and the backend kept.
  static void shutdown();

  // Replaces the backend (null drops events once initialised).
  static void setBackend(std::unique_ptr<AnalyticsBackend> backend);
  // The current backend, or null.
  static AnalyticsBackend* backend();
  // Number of events waiting for initialize().
  static size_t queuedEvents();

  // Which platform the game believes it runs on (default Desktop).
  static void setPlatform(DevicePlatform platform);
  static DevicePlatform platform();
  // The answer the desktop gives to consent requests (default NotDetermined: nobody was asked).
  static void setConsentAnswer(ConsentAnswer answer);
  static ConsentAnswer consentAnswer();
  // Asks for tracking consent; the answer arrives at once as one call on `listener`.
  static void requestTrackingAuthorization(ConsentListener* listener);

  // A progression event: status with the first and second progression level names.
  static void addProgressionEvent(ProgressionStatus status, std::string_view progression1,
                                  std::string_view progression2);
  // An advertising event.
  static void addAdEvent(AdAction action, AdType type, std::string_view networkName,
                         std::string_view placement);
};

}  // namespace engine
