/*
 * Stamps progression and ad events with the time and hands them to one replaceable backend. The
 * public add calls fill an event and pass it to add(), which delivers it at once or, before
 * initialize(), parks it in a bounded queue. initialize() installs the file log if no backend was
 * set, then drains that queue oldest first. Everything shares the single State object, which
 * nothing here locks, so calls belong on one thread. The stored consent answer only picks a
 * listener callback and has no effect on queuing or delivery.
 */
#include "engine/platform/analytics.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/platform/log.h"
#include "engine/platform/prefs.h"

namespace engine {
namespace fs = std::filesystem;

namespace {
struct State {
  bool initialized = false;
  std::unique_ptr<AnalyticsBackend> backend;
  // Set by any setBackend() call, even one with null, so initialize() can tell "no backend on
  // purpose" from "never set" and installs the file log only in the second case.
  bool backendChosen = false;
  std::deque<AnalyticsEvent> queue;
  bool queueFullWarned = false;
  bool failureWarned = false;
  DevicePlatform platform = DevicePlatform::Desktop;
  ConsentAnswer answer = ConsentAnswer::NotDetermined;
};
// Built on first use, so it is ready even when another file's static initialiser calls in.
State& state() {
  static State s;
  return s;
}

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// UTC with milliseconds: 1500 becomes "1970-01-01T00:00:01.500Z".
std::string isoTime(int64_t unixMillis) {
  std::time_t seconds = std::time_t(unixMillis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char buf[40];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  // Starts at buf + n to overwrite the terminator strftime left there.
  std::snprintf(buf + n, sizeof buf - n, ".%03dZ", int(unixMillis % 1000));
  return buf;
}

// A false return and an exception both leave ok false and are handled alike. With a null backend
// the event is dropped without a warning.
void deliver(const AnalyticsEvent& event) {
  State& s = state();
  if (!s.backend) return;
  bool ok = false;
  std::string why;
  try {
    ok = s.backend->send(event);
  } catch (const std::exception& e) {
    why = std::string(": ") + e.what();
  } catch (...) {
    why = ": unknown exception";
  }
  if (ok) {
    // A success re-arms the warning, so fail, fail, success, fail logs twice.
    s.failureWarned = false;
  } else if (!s.failureWarned) {
    s.failureWarned = true;
    log::warning("analytics: an event could not be delivered" + why +
                 "; further failures are not reported until one succeeds");
  }
}

void add(AnalyticsEvent&& event) {
  State& s = state();
  // Stamped before the queue check, so a queued event keeps the time it was added, not the time it
  // was delivered.
  event.unixMillis = nowMillis();
  if (s.initialized) {
    deliver(event);
    return;
  }
  // When full, the new event is dropped and the earliest ones are kept.
  if (s.queue.size() >= Analytics::kMaxQueuedEvents) {
    if (!s.queueFullWarned)
      log::warning("analytics: not initialised and queue full; dropping events");
    s.queueFullWarned = true;
    return;
  }
  s.queue.push_back(std::move(event));
}
}  // namespace

bool RecordingAnalytics::send(const AnalyticsEvent& event) {
  events.push_back(event);
  return true;
}

std::string FileEventLog::defaultPath() {
  return (fs::path(userDataFolder()) / "analytics-events.jsonl").string();
}

// Only the fields of the event's own kind are written. The compact dump escapes line breaks inside
// strings, so one event stays on one line.
std::string FileEventLog::toJsonLine(const AnalyticsEvent& event) {
  nlohmann::json j;
  j["time"] = isoTime(event.unixMillis);
  j["unixMillis"] = event.unixMillis;
  if (event.kind == AnalyticsEvent::Kind::Progression) {
    j["category"] = "progression";
    // Enums go out as their numeric codes (Complete is 2), so renumbering them changes the log
    // format.
    j["status"] = int(event.status);
    j["progression1"] = event.progression1;
    j["progression2"] = event.progression2;
  } else {
    j["category"] = "ad";
    j["action"] = int(event.adAction);
    j["type"] = int(event.adType);
    j["network"] = event.adNetwork;
    j["placement"] = event.placement;
  }
  // Text from the game may hold invalid UTF-8; replace it rather than throw.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool FileEventLog::send(const AnalyticsEvent& event) {
  std::FILE* f = std::fopen(path_.c_str(), "a");
  if (!f) {
    // The folder may not exist yet: create it and try once more. A creation error is not checked
    // here because the second fopen shows it.
    std::error_code ec;
    fs::path parent = fs::path(path_).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
    f = std::fopen(path_.c_str(), "a");
    if (!f) return false;
  }
  std::string line = toJsonLine(event) + "\n";
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // fclose flushes buffered data, so a write error may show only here. It stands first in the &&
  // so the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

void Analytics::initialize() {
  State& s = state();
  if (!s.backendChosen) setBackend(std::make_unique<FileEventLog>());
  if (s.initialized) return;
  // Set before the loop, so an event added from inside send() is delivered directly. The swap
  // leaves the loop a local queue that such a call cannot change.
  s.initialized = true;
  std::deque<AnalyticsEvent> queued;
  queued.swap(s.queue);
  s.queueFullWarned = false;
  for (const AnalyticsEvent& e : queued) deliver(e);
}

bool Analytics::isInitialized() {
  return state().initialized;
}

void Analytics::shutdown() {
  // Platform and consent answer survive as well as the backend.
  State& s = state();
  s.initialized = false;
  s.queue.clear();
  s.queueFullWarned = false;
  s.failureWarned = false;
}

void Analytics::setBackend(std::unique_ptr<AnalyticsBackend> backend) {
  State& s = state();
  // Destroys the previous backend, so pointers obtained earlier from backend() become invalid.
  s.backend = std::move(backend);
  s.backendChosen = true;
  s.failureWarned = false;
}

AnalyticsBackend* Analytics::backend() {
  return state().backend.get();
}
size_t Analytics::queuedEvents() {
  return state().queue.size();
}

void Analytics::setPlatform(DevicePlatform platform) {
  state().platform = platform;
}
DevicePlatform Analytics::platform() {
  return state().platform;
}
void Analytics::setConsentAnswer(ConsentAnswer answer) {
  state().answer = answer;
}
ConsentAnswer Analytics::consentAnswer() {
  return state().answer;
}

// The listener is not kept after the call, so it may be a local object.
void Analytics::requestTrackingAuthorization(ConsentListener* listener) {
  if (!listener) {
    log::warning("analytics: tracking consent requested without a listener");
    return;
  }
  switch (state().answer) {
    case ConsentAnswer::NotDetermined:
      listener->onTrackingNotDetermined();
      break;
    case ConsentAnswer::Restricted:
      listener->onTrackingRestricted();
      break;
    case ConsentAnswer::Denied:
      listener->onTrackingDenied();
      break;
    case ConsentAnswer::Authorized:
      listener->onTrackingAuthorized();
      break;
  }
}

void Analytics::addProgressionEvent(ProgressionStatus status, std::string_view progression1,
                                    std::string_view progression2) {
  AnalyticsEvent e;
  e.kind = AnalyticsEvent::Kind::Progression;
  e.status = status;
  // The assignments copy the text, so the caller's buffers need not outlive the call, even if the
  // event is queued.
  e.progression1 = progression1;
  e.progression2 = progression2;
  add(std::move(e));
}

void Analytics::addAdEvent(AdAction action, AdType type, std::string_view networkName,
                           std::string_view placement) {
  AnalyticsEvent e;
  e.kind = AnalyticsEvent::Kind::Ad;
  e.adAction = action;
  e.adType = type;
  e.adNetwork = networkName;
  e.placement = placement;
  add(std::move(e));
}

}  // namespace engine
