// The engine log: four levels, written to stderr and kept in memory so tests can read it.
//
// The kept lines are a ring of fixed size: past the cap each new line takes the oldest one's slot,
// so a long run's memory stays flat. Debug lines are dropped unless asked for (setDebug(true) or
// ROLLMERGE_LOG=debug).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

struct LogEntry {
  LogLevel level;
  std::string text;
};

namespace log {
// Writes one line at the given level.
void write(LogLevel level, std::string_view text);
inline void debug(std::string_view t) {
  write(LogLevel::Debug, t);
}
inline void info(std::string_view t) {
  write(LogLevel::Info, t);
}
inline void warning(std::string_view t) {
  write(LogLevel::Warning, t);
}
inline void error(std::string_view t) {
  write(LogLevel::Error, t);
}

// The kept lines (the last keepLimit() written since clear()), oldest first.
std::vector<LogEntry> entries();
// Forgets the kept lines and the counts (tests call it between cases).
void clear();
// True when some kept line at `level` (or any level when omitted) contains `needle`.
bool contains(std::string_view needle);
bool contains(LogLevel level, std::string_view needle);
// Number of lines at exactly `level` written since the last clear(), kept or not.
int count(LogLevel level);
// Lowest level echoed to stderr (default Info; ROLLMERGE_LOG=debug|info|warning|error overrides).
void setEchoLevel(LogLevel level);
// Keeps and echoes debug lines too (default off; on when ROLLMERGE_LOG=debug).
void setDebug(bool on);
bool debugEnabled();
// Lines kept at most (the oldest go first); default 10000. Changing it forgets the kept lines.
void setKeepLimit(size_t lines);
size_t keepLimit();
const char* levelName(LogLevel level);
}  // namespace log

}  // namespace engine

// ENGINE_FAIL_IF(cond, result, message): when `cond` holds, logs `message` (a string expression,
// built only then) as an error and returns `result` (left empty in a function returning void).
// For failures at the boundary (bad content, a bad index, a missing file), not for invariants.
#define ENGINE_FAIL_IF(cond, result, message) \
  do {                                        \
    if (cond) {                               \
      ::engine::log::error(message);          \
      return result;                          \
    }                                         \
  } while (0)
