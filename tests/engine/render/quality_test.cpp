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
  // The first judgement after half a second of frames: 30 ms at the full look is about 13 ms
  // without anti-aliasing and shadows, so it goes two levels down at once.
  EXPECT_TRUE(feed(a, t, 0.45, 30).empty());
  std::vector<double> changes = feed(a, t, 40, 30);
  ASSERT_EQ(changes.size(), 3u);  // then to the lowest level, one step at a time
  EXPECT_EQ(a.level(), AutoQuality::kLevels - 1);
  EXPECT_LT(changes[0], 100.6);
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_GE(changes[i] - changes[i - 1], 10.0);
  EXPECT_TRUE(feed(a, t, 20, 30).empty());  // nothing below the lowest
}

TEST(AutoQuality, TheFirstJudgementGoesAsFarDownAsTheFramesNeed) {
  struct Case {
    double ms;
    int level;
  } cases[] = {{10, 0}, {14, 0}, {20, 1}, {30, 2}, {50, 3}, {90, 4}, {400, 4}};
  for (const Case& c : cases) {
    AutoQuality a;
    double t = 0;
    feed(a, t, 0.6, c.ms);
    EXPECT_EQ(a.level(), c.level) << c.ms << " ms";
    // After a change, the next waits its ten seconds however slow the frames.
    if (c.level > 0) {
      EXPECT_TRUE(feed(a, t, 9.5, c.ms * 4).empty()) << c.ms << " ms";
    }
  }
  // From a low start (scale 0.75, no shadows nor anti-aliasing): up to the fullest look whose
  // frames would be under 8 ms, or down when even these are slow.
  Case fromLow[] = {{1, 0}, {2.5, 1}, {4, 2}, {10, 3}, {30, 4}};
  for (const Case& c : fromLow) {
    AutoQuality a;
    a.reset(3);
    double t = 0;
    feed(a, t, 0.6, c.ms);
    EXPECT_EQ(a.level(), c.level) << c.ms << " ms from level 3";
  }
  // Two frames in the first half second (a device at 3 fps) are too few: it waits for a third.
  AutoQuality a;
  EXPECT_FALSE(a.addFrame(0, 250));
  EXPECT_FALSE(a.addFrame(0.6, 250));
  EXPECT_EQ(a.level(), 0);
  EXPECT_TRUE(a.addFrame(0.9, 250));
  EXPECT_EQ(a.level(), AutoQuality::kLevels - 1);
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
  feed(a, t, 5, 30);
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
  EXPECT_EQ(r.autoQualityLevel(), 2);
  EXPECT_LE(r.effectiveQuality().samples, 1);
  EXPECT_FALSE(r.effectiveQuality().shadows);
  // Turned off and on (a choice made in the settings): the full look again, judged afresh.
  r.setAutoQuality(false);
  EXPECT_EQ(r.effectiveQuality(), r.quality());
  r.setAutoQuality(true);
  EXPECT_EQ(r.autoQualityLevel(), 0);
  // A low start holds from the moment Auto is on, before any frame is judged.
  r.setAutoQualityStart(3);
  r.setAutoQuality(false);
  r.setAutoQuality(true);
  EXPECT_EQ(r.autoQualityLevel(), 3);
  EXPECT_EQ(r.effectiveQuality().renderScale, 0.75f);
}

}  // namespace
