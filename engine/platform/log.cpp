/*
 * Counts each accepted line, keeps it in a bounded ring and echoes it to stderr when its level is
 * high enough. All of this works on one State, built on first use, when ROLLMERGE_LOG is read.
 * Unwanted debug lines are turned away first, so they are not counted either, while accepted lines
 * are counted even with a keep limit of zero.
 */
#include "engine/platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine::log {
namespace {
struct State {
  std::vector<LogEntry> ring;  // grows to `limit`, then `next` walks round it
  size_t next = 0;
  size_t limit = 10000;
  int counts[4] = {};
  LogLevel echo = LogLevel::Info;
  bool debug = false;
  State() {
    if (const char* env = std::getenv("ROLLMERGE_LOG")) {
      if (!std::strcmp(env, "debug")) {
        echo = LogLevel::Debug;
        debug = true;
      }
      if (!std::strcmp(env, "warning")) echo = LogLevel::Warning;
      if (!std::strcmp(env, "error")) echo = LogLevel::Error;
    }
  }
  template <class F>
  void forEach(F&& f) const {
    // Before the ring is full `next` is its end, so this is oldest first either way.
    for (size_t i = next; i < ring.size(); ++i) f(ring[i]);
    // With three slots and next = 1, the order is 1, 2 and then 0 from this loop; before the ring
    // is full, this loop does all the work.
    for (size_t i = 0; i < next && i < ring.size(); ++i) f(ring[i]);
  }
};
State& state() {
  static State s;
  return s;
}
}  // namespace

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warning:
      return "warning";
    case LogLevel::Error:
      return "error";
  }
  return "?";
}

void write(LogLevel level, std::string_view text) {
  State& s = state();
  if (level == LogLevel::Debug && !s.debug) return;
  ++s.counts[int(level)];
  if (s.limit > 0) {
    if (s.ring.size() < s.limit) {
      s.ring.push_back({level, std::string(text)});
      // With a limit of 3, next becomes 1, 2 and then 0, so the fourth line overwrites slot 0, the
      // oldest.
      s.next = s.ring.size() == s.limit ? 0 : s.ring.size();
    } else {
      LogEntry& slot = s.ring[s.next];
      slot.level = level;
      slot.text.assign(text);  // reuses the slot's buffer when it is big enough
      s.next = (s.next + 1) % s.limit;
    }
  }
  if (level >= s.echo) {
    // The explicit length is needed because a string_view need not end in a null character.
    std::fprintf(stderr, "[%s] %.*s\n", levelName(level), int(text.size()), text.data());
  }
}

std::vector<LogEntry> entries() {
  std::vector<LogEntry> out;
  out.reserve(state().ring.size());
  state().forEach([&](const LogEntry& e) { out.push_back(e); });
  return out;
}
void clear() {
  State& s = state();
  s.ring.clear();
  s.next = 0;
  for (int& c : s.counts) c = 0;
}
bool contains(std::string_view needle) {
  bool found = false;
  state().forEach([&](const LogEntry& e) { found = found || e.text.find(needle) != e.text.npos; });
  return found;
}
bool contains(LogLevel level, std::string_view needle) {
  bool found = false;
  state().forEach([&](const LogEntry& e) {
    found = found || (e.level == level && e.text.find(needle) != e.text.npos);
  });
  return found;
}
int count(LogLevel level) {
  return state().counts[int(level)];
}
void setEchoLevel(LogLevel level) {
  state().echo = level;
  // Debug lines must also be let through, or write would drop them before the echo test; raising
  // the level later leaves this on.
  if (level == LogLevel::Debug) state().debug = true;
}
void setDebug(bool on) {
  state().debug = on;
}
bool debugEnabled() {
  return state().debug;
}
void setKeepLimit(size_t lines) {
  State& s = state();
  s.limit = lines;
  // Slot positions depend on the limit, so a new limit starts with an empty ring; the counts are
  // kept.
  s.ring.clear();
  s.ring.shrink_to_fit();
  s.next = 0;
}
size_t keepLimit() {
  return state().limit;
}
}  // namespace engine::log
