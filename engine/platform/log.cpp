#include "engine/platform/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine::log {
namespace {
struct State {
  std::vector<LogEntry> kept;
  size_t limit = 100000;
  LogLevel echo = LogLevel::Info;
  State() {
    if (const char* env = std::getenv("ROLLMERGE_LOG")) {
      if (!std::strcmp(env, "debug")) echo = LogLevel::Debug;
      if (!std::strcmp(env, "warning")) echo = LogLevel::Warning;
      if (!std::strcmp(env, "error")) echo = LogLevel::Error;
    }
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
  // The oldest quarter goes at once: dropping one line per write moves every kept line each time.
  if (s.kept.size() >= s.limit && !s.kept.empty())
    s.kept.erase(s.kept.begin(), s.kept.begin() + std::max<size_t>(1, s.kept.size() / 4));
  s.kept.push_back({level, std::string(text)});
  if (level >= s.echo) {
    std::fprintf(stderr, "[%s] %.*s\n", levelName(level), int(text.size()), text.data());
  }
}

const std::vector<LogEntry>& entries() {
  return state().kept;
}
void clear() {
  state().kept.clear();
}
bool contains(std::string_view needle) {
  for (const auto& e : state().kept)
    if (e.text.find(needle) != std::string::npos) return true;
  return false;
}
bool contains(LogLevel level, std::string_view needle) {
  for (const auto& e : state().kept)
    if (e.level == level && e.text.find(needle) != std::string::npos) return true;
  return false;
}
int count(LogLevel level) {
  int n = 0;
  for (const auto& e : state().kept) n += e.level == level;
  return n;
}
void setEchoLevel(LogLevel level) {
  state().echo = level;
}
void setKeepLimit(size_t lines) {
  state().limit = lines;
}
}  // namespace engine::log
