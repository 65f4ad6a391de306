// Auto quality judged on fed work times: it steps down on a slow stretch, up after a long quiet
// one, never twice within ten seconds, and the render system draws with what it picked.
#include <gtest/gtest.h>

#include "engine/render/render.h"
#include "support/fixture.h"

using namespace engine;

namespace {

// Feeds frames of `ms` work at 60 per second from `t` for `seconds`; returns the times of the
// level changes.
std::vector<double> feed(AutoQuality& a, double& t, double seconds, double ms) {
  std::vector<double> changes;
  for (double end = t + seconds; t < end; t += 1.0 / 60)
    if (a.addFrame(t, ms)) changes.push_back(t);
  return changes;
}

TEST(AutoQuality, StepsDownOnSlowFramesAtMostOnceEveryTenSeconds) {
  AutoQuality a;
  double t = 100;
  // Two seconds of slow frames are needed before the first judgement.
  EXPECT_TRUE(feed(a, t, 1.9, 30).empty());
  std::vector<double> changes = feed(a, t, 40, 30);
  ASSERT_EQ(changes.size(), 4u);  // all the way to the lowest level, one step at a time
  EXPECT_EQ(a.level(), AutoQuality::kLevels - 1);
  EXPECT_LT(changes[0], 102.1);
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_GE(changes[i] - changes[i - 1], 10.0);
  EXPECT_TRUE(feed(a, t, 20, 30).empty());  // nothing below the lowest
}

TEST(AutoQuality, JudgesTheMedianNotSingleFrames) {
  AutoQuality a;
  double t = 0;
  // One frame in three is a slow spike: the median stays fast.
  for (int i = 0; i < 60 * 5; ++i, t += 1.0 / 60) a.addFrame(t, i % 3 == 0 ? 40 : 10);
  EXPECT_EQ(a.level(), 0);
  // Between the two thresholds: neither down nor up.
  a = AutoQuality();
  feed(a, t, 3, 20);
  ASSERT_EQ(a.level(), 1);
  EXPECT_TRUE(feed(a, t, 40, 11).empty());
  EXPECT_EQ(a.level(), 1);
}

TEST(AutoQuality, StepsUpOnlyAfterTenSecondsOfFastFrames) {
  AutoQuality a;
  double t = 0;
  feed(a, t, 13, 30);
  ASSERT_EQ(a.level(), 2);
  // Fast for nine seconds, then middling frames that break the run: no step either way.
  EXPECT_TRUE(feed(a, t, 9, 4).empty());
  EXPECT_TRUE(feed(a, t, 3, 11).empty());
  EXPECT_EQ(a.level(), 2);
  // Fast again: two seconds to fill the window, ten below 8 ms, one step up; then another after
  // the next ten seconds.
  std::vector<double> up = feed(a, t, 30, 4);
  ASSERT_EQ(up.size(), 2u);
  EXPECT_EQ(a.level(), 0);
  EXPECT_GE(up[1] - up[0], 10.0);
}

TEST(AutoQuality, EachLevelDropsOneMoreCut) {
  RenderQuality full;
  struct Case {
    int level;
    int samples;
    bool shadows;
    float scale;
  } cases[] = {{0, 4, true, 1.f},
               {1, 0, true, 1.f},
               {2, 0, false, 1.f},
               {3, 0, false, 0.75f},
               {4, 0, false, 0.5f}};
  for (const Case& c : cases) {
    RenderQuality q = AutoQuality::qualityAt(c.level, full);
    EXPECT_EQ(q.samples, c.samples) << c.level;
    EXPECT_EQ(q.shadows, c.shadows) << c.level;
    EXPECT_EQ(q.renderScale, c.scale) << c.level;
  }
  // A low choice stays low: the cuts never add what the most allowed lacks.
  RenderQuality low = full;
  low.samples = 0;
  low.shadows = false;
  EXPECT_FALSE(AutoQuality::qualityAt(0, low).shadows);
}

class AutoQualityRender : public test::EngineTest {};

TEST_F(AutoQualityRender, TheRenderSystemDrawsWithThePickedLevelOnlyWhenAutoIsOn) {
  RenderSystem& r = rt().system<RenderSystem>();
  double t = 0;
  for (; t < 3; t += 1.0 / 60) r.addFrameWork(t, 30);
  EXPECT_EQ(r.effectiveQuality(), r.quality());  // off: fed times change nothing
  r.setAutoQuality(true);
  for (; t < 6; t += 1.0 / 60) r.addFrameWork(t, 30);
  EXPECT_EQ(r.autoQualityLevel(), 1);
  EXPECT_LE(r.effectiveQuality().samples, 1);
  EXPECT_TRUE(r.effectiveQuality().shadows);
  // Turned off and on (a choice made in the settings): the full look again, judged afresh.
  r.setAutoQuality(false);
  EXPECT_EQ(r.effectiveQuality(), r.quality());
  r.setAutoQuality(true);
  EXPECT_EQ(r.autoQualityLevel(), 0);
}

}  // namespace
