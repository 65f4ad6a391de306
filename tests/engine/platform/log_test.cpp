#include "engine/platform/log.h"

#include <string>

#include "support/fixture.h"

namespace {

class LogTest : public test::EngineTest {
 protected:
  void TearDown() override {
    engine::log::setKeepLimit(100000);
    EngineTest::TearDown();
  }
};

TEST_F(LogTest, AFullLogDropsItsOldestLinesAndKeepsTheNewest) {
  engine::log::setKeepLimit(8);
  for (int i = 0; i < 30; ++i) engine::log::debug("line " + std::to_string(i));
  const auto& kept = engine::log::entries();
  ASSERT_FALSE(kept.empty());
  EXPECT_LE(kept.size(), 8u);
  EXPECT_GE(kept.size(), 6u);
  EXPECT_EQ(kept.back().text, "line 29");
  // What is kept is the newest lines, in order.
  const int first = 30 - int(kept.size());
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i].text, "line " + std::to_string(first + int(i)));
}

}  // namespace
