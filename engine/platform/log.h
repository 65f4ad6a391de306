// The engine log: four levels, written to stderr and kept in memory so tests can read it.
#pragma once
#include <functional>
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

// Every line written since the last clear(), oldest first.
const std::vector<LogEntry>& entries();
// Forgets the kept lines (tests call it between cases).
void clear();
// True when some kept line at `level` (or any level when omitted) contains `needle`.
bool contains(std::string_view needle);
bool contains(LogLevel level, std::string_view needle);
// Number of kept lines at exactly `level`.
int count(LogLevel level);
// Lowest level echoed to stderr (default Info; ROLLMERGE_LOG=debug|info|warning|error overrides).
void setEchoLevel(LogLevel level);
// Lines kept at most; once full, the oldest quarter is dropped; default 100000.
void setKeepLimit(size_t lines);
const char* levelName(LogLevel level);
}  // namespace log

}  // namespace engine
