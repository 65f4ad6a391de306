/*
 * Checks that the log keeps a limited number of recent lines while its counts per level cover
 * everything written since the last clear, and that debug lines are dropped unless enabled. The
 * log is global, so the fixture saves the limit and the debug flag and puts them back after each
 * test.
 */
#include "engine/platform/log.h"

#include <gtest/gtest.h>

namespace {
using engine::LogLevel;
namespace log = engine::log;

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    limit_ = log::keepLimit();
    debug_ = log::debugEnabled();
    log::setEchoLevel(LogLevel::Error);
    log::clear();
  }
  void TearDown() override {
    log::setKeepLimit(limit_);
    log::setDebug(debug_);
    log::setEchoLevel(LogLevel::Info);
    log::clear();
  }
  size_t limit_ = 0;
  bool debug_ = false;
};

TEST_F(LogTest, PastTheCapTheOldestLinesGoAndTheCountsStayWhole) {
  log::setKeepLimit(3);
  // Writes "0" to "7", even numbers as Info and odd ones as Warning. With a limit of 3 only 5, 6
  // and 7 remain, yet each level still counts 4.
  for (int i = 0; i < 8; ++i)
    log::write(i % 2 ? LogLevel::Warning : LogLevel::Info, std::to_string(i));
  auto kept = log::entries();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].text, "5");
  EXPECT_EQ(kept[1].text, "6");
  EXPECT_EQ(kept[2].text, "7");
  EXPECT_EQ(kept[2].level, LogLevel::Warning);
  EXPECT_FALSE(log::contains("4"));
  EXPECT_TRUE(log::contains(LogLevel::Info, "6"));
  // A run's error count must not fall because its early lines were dropped.
  EXPECT_EQ(log::count(LogLevel::Info), 4);
  EXPECT_EQ(log::count(LogLevel::Warning), 4);
  log::clear();
  EXPECT_TRUE(log::entries().empty());
  EXPECT_EQ(log::count(LogLevel::Info), 0);
  log::write(LogLevel::Error, "after");
  ASSERT_EQ(log::entries().size(), 1u);
  EXPECT_EQ(log::entries()[0].text, "after");
}

TEST_F(LogTest, DebugLinesAreKeptOnlyWhenAskedFor) {
  log::setDebug(false);
  log::debug("quiet");
  EXPECT_FALSE(log::contains("quiet"));
  // A debug line that is switched off is not counted either.
  EXPECT_EQ(log::count(LogLevel::Debug), 0);
  log::setDebug(true);
  log::debug("loud");
  EXPECT_TRUE(log::contains(LogLevel::Debug, "loud"));
  EXPECT_EQ(log::count(LogLevel::Debug), 1);
}

}  // namespace
